// The open discussion (the comment thread of one channel message) as a part of the shell's state,
// and the pure steps that change it: its comments placed, its parent's comment count set in the
// channel's list and in the thread, one message of the thread changed.

import type { Message } from '../../core/records/message';
import { insertMessageIfNew, mergeMessagesById, reconcileOwnMessage, updateMessage } from '../../core/records/messageOrder';

export interface ActiveDiscussion {
  channelId: string;
  parentId: string;
  /** The source message; null until it is known (a link opened before the channel's page came). */
  parent: Message | null;
  messages: Message[];
  loading: boolean;
  error: string;
}

/** What the discussion's steps read and change. */
export interface DiscussionPart {
  channelMessages: Readonly<Record<string, Message[]>>;
  discussion?: ActiveDiscussion | null;
}

/** A message a discussion may be opened from: a channel's, and not itself a comment. */
export function canOpenDiscussion(message: Pick<Message, 'channelId' | 'discussionParentId' | 'deleted'>): boolean {
  return Boolean(message.channelId) && !message.discussionParentId;
}

export function isActiveDiscussion(discussion: ActiveDiscussion | null | undefined, channelId: string, parentId: string): discussion is ActiveDiscussion {
  return !!discussion && discussion.channelId === channelId && discussion.parentId === parentId;
}

/** A fresh thread for that message, loading; the parent is the one given, else the channel's copy. */
export function openedDiscussion<S extends DiscussionPart>(state: S, channelId: string, parentId: string, parent?: Message | null): S {
  const known = parent ?? state.channelMessages[channelId]?.find((m) => m.id === parentId) ?? null;
  return { ...state, discussion: { channelId, parentId, parent: known, messages: [], loading: true, error: '' } };
}

/** Sets the parent's `discussionCommentCount` in its channel's list and in the open thread. */
export function withCommentCount<S extends DiscussionPart>(state: S, channelId: string, parentId: string, count: number): S {
  if (!Number.isFinite(count) || count < 0) return state;
  const set = (m: Message): Message => (m.discussionCommentCount === count ? m : { ...m, discussionCommentCount: count });
  let next = state;
  const list = state.channelMessages[channelId];
  const changed = updateMessage(list, parentId, set);
  if (changed !== list && changed) next = { ...next, channelMessages: { ...next.channelMessages, [channelId]: changed } };
  const open = next.discussion;
  if (isActiveDiscussion(open, channelId, parentId) && open.parent && open.parent.discussionCommentCount !== count) {
    next = { ...next, discussion: { ...open, parent: set(open.parent) } };
  }
  return next;
}

/**
 * A comment of the open thread: placed only there, once. One's own comment takes the place of the
 * entry shown while it was sent, whichever of the answer and the live event comes first.
 */
export function withComment<S extends DiscussionPart>(state: S, channelId: string, parentId: string, message: Message, currentUserId: string): S {
  const open = state.discussion;
  if (!isActiveDiscussion(open, channelId, parentId)) return state;
  const comment = message.discussionParentId ? message : { ...message, discussionParentId: parentId };
  const messages = comment.authorId === currentUserId ? reconcileOwnMessage(open.messages, comment) : insertMessageIfNew(open.messages, comment);
  return messages === open.messages ? state : { ...state, discussion: { ...open, messages: messages as Message[] } };
}

/** The change applied to the thread's copies of that message: a comment, or the parent itself. */
export function withDiscussionMessage<S extends DiscussionPart>(state: S, id: string, change: (m: Message) => Message): S {
  const open = state.discussion;
  if (!open) return state;
  const messages = updateMessage(open.messages, id, change);
  const parent = open.parent?.id === id ? change(open.parent) : open.parent;
  if (messages === open.messages && parent === open.parent) return state;
  return { ...state, discussion: { ...open, messages, parent } };
}

/** A thread read again: its parent replaced, its comments merged with those held. */
export function withThread<S extends DiscussionPart>(state: S, channelId: string, parentId: string, thread: { parent: Message | null; messages: Message[] }, replace: boolean): S {
  const open = state.discussion;
  if (!isActiveDiscussion(open, channelId, parentId)) return state;
  const messages = replace ? mergeMessagesById([], thread.messages) : mergeMessagesById(open.messages, thread.messages);
  const parent = thread.parent ?? open.parent;
  const next = { ...state, discussion: { ...open, parent, messages, loading: false, error: '' } };
  const count = thread.parent?.discussionCommentCount ?? thread.messages.length;
  return withCommentCount(next, channelId, parentId, count);
}
