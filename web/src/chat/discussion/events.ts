// The chat socket's events as they concern the open discussion: new comments and the parent's
// count, edits, deletions and reactions of the thread's copies, and the notification that someone
// commented on one's message. Pure steps; the channel's own list is changed by the channel events.

import { text } from '../../core/events/fields';
import type { EventContext, EventHandler, EventTable, Outcome } from '../../core/events/types';
import { applyReactionEvent, deletedCopy, messageOf, type Message } from '../../core/records/message';
import { isObject } from '../../core/records/fields';
import { serverOfChannel, type Server } from '../../core/records/server';
import { mentionEffect } from '../events';
import { isActiveDiscussion, withComment, withCommentCount, withDiscussionMessage, type DiscussionPart } from './discussionState';

export interface DiscussionEventState extends DiscussionPart {
  /** Read only, for the server a channel belongs to (its mute). */
  servers: readonly Server[];
}

const none = <T>(state: T): Outcome<T> => ({ state, effects: [] });
const count = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** A deleted copy in a thread: no text and none of its attachment fields. */
function deletedComment(message: Message): Message {
  const copy = deletedCopy(message);
  delete copy.attachmentName;
  delete copy.attachmentType;
  delete copy.attachmentSize;
  delete copy.attachmentMeta;
  return copy;
}

const commentAdded: EventHandler<DiscussionEventState> = (state, e, ctx) => {
  const channelId = text(e, 'channelId');
  const parentId = text(e, 'parentMessageId');
  if (!channelId || !parentId) return none(state);
  let next = state;
  const n = count(e.commentCount);
  if (n !== null) next = withCommentCount(next, channelId, parentId, n);
  const message = messageOf(e.message);
  if (message) next = withComment(next, channelId, parentId, { ...message, channelId: message.channelId ?? channelId }, ctx.currentUser.id);
  return none(next);
};

const edited: EventHandler<DiscussionEventState> = (state, e) => {
  const messageId = text(e, 'messageId');
  if (!messageId || typeof e.content !== 'string') return none(state);
  const content = e.content;
  const editedAt = text(e, 'editedAt');
  return none(withDiscussionMessage(state, messageId, (m) => (editedAt ? { ...m, content, editedAt } : { ...m, content })));
};

const deleted: EventHandler<DiscussionEventState> = (state, e) => {
  const messageId = text(e, 'messageId');
  if (!messageId) return none(state);
  let next = withDiscussionMessage(state, messageId, deletedComment);
  const channelId = text(e, 'channelId');
  const parentId = text(e, 'discussionParentId');
  const n = count(e.commentCount);
  if (channelId && parentId && n !== null) next = withCommentCount(next, channelId, parentId, n);
  return none(next);
};

const reaction: EventHandler<DiscussionEventState> = (state, e) => {
  const messageId = text(e, 'messageId');
  const emoji = text(e, 'emoji');
  const userId = text(e, 'userId');
  const action = text(e, 'action');
  if (!messageId || !emoji || !userId || !action) return none(state);
  return none(withDiscussionMessage(state, messageId, (m) => applyReactionEvent(m, { emoji, userId, action, reactions: e.reactions })));
};

function muted(state: DiscussionEventState, channelId: string, ctx: EventContext): boolean {
  if (ctx.mutedChannelIds.has(channelId)) return true;
  const server = serverOfChannel(state.servers, channelId);
  return server !== undefined && ctx.mutedServerIds.has(server.id);
}

/** Who commented: the service sends a name, or a user record. */
function commenter(value: unknown): string {
  if (typeof value === 'string') return value;
  if (isObject(value) && typeof value.username === 'string') return value.username;
  return '';
}

const commentNotification: EventHandler<DiscussionEventState> = (state, e, ctx) => {
  const channelId = text(e, 'channelId');
  const parentId = text(e, 'parentMessageId');
  if (!channelId || !parentId || muted(state, channelId, ctx)) return none(state);
  const tag = `discussion:${parentId}`;
  // Reading the thread already: what is new there is on screen.
  if (ctx.appActive && isActiveDiscussion(state.discussion, channelId, parentId)) return { state, effects: [{ kind: 'closeNotifications', tag }] };
  const name = commenter(e.commentedBy) || ctx.t('appLayout.serverKind');
  const serverName = text(e, 'serverName');
  const title = serverName ? ctx.t('appLayout.discussionCommentedInServer', { name, server: serverName }) : ctx.t('appLayout.discussionCommented', { name });
  const messageId = text(e, 'messageId');
  let url = `/?channel=${encodeURIComponent(channelId)}&discussion=${encodeURIComponent(parentId)}`;
  if (messageId) url += `&message=${encodeURIComponent(messageId)}`;
  return {
    state,
    effects: [{
      kind: 'notify',
      request: {
        kind: 'mention', title, body: text(e, 'preview'), url, tag,
        data: { serverId: text(e, 'serverId'), channelId, parentMessageId: parentId, messageId }, shouldInterrupt: true,
      },
      toastIfNotShown: title,
    }],
  };
};

/** A mention in a comment: quiet while the member reads that very thread, else it leads into it. */
const commentMention: EventHandler<DiscussionEventState> = (state, e, ctx) => {
  const channelId = text(e, 'channelId');
  const parentId = text(e, 'parentMessageId');
  if (!channelId || !parentId || muted(state, channelId, ctx)) return none(state);
  if (ctx.appActive && isActiveDiscussion(state.discussion, channelId, parentId)) return none(state);
  return { state, effects: [mentionEffect(e, ctx)] };
};

/** The discussion's binding: bound beside the channel events, on the same socket. */
export const discussionEvents: EventTable<DiscussionEventState> = {
  discussion_comment_added: commentAdded,
  message_edited: edited,
  message_deleted: deleted,
  reaction_update: reaction,
  discussion_comment_notification: commentNotification,
  mention: commentMention,
};
