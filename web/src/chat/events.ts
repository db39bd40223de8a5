// The chat's live events about server channels: new messages, edits, deletions, reactions,
// mentions, indicators, read marks and pins, as pure steps over the part of the shell's state
// that holds channels' messages.

import { contentPreviewText } from './previewText';
import { without } from '../core/immutable';
import { text } from '../core/events/fields';
import { ACTIVITY_KINDS, INDICATOR_EXPIRY_MS, type Effect, type Envelope, type EventContext, type EventHandler, type EventTable, type Outcome } from '../core/events/types';
import { applyReactionEvent, deletedCopy, messageOf, type Message } from '../core/records/message';
import { insertMessageIfNew, reconcileOwnMessage, updateMessage } from '../core/records/messageOrder';
import { serverOfChannel, type Server } from '../core/records/server';
import type { LiveVotes } from './content/PollCard';
import { readPollResults } from './content/poll';

/** What the channel events read and change. */
export interface ChannelEventState {
  /** Read only, for the server a channel belongs to. */
  servers: readonly Server[];
  channelMessages: Readonly<Record<string, Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
  typing: Readonly<Record<string, string[]>>;
  recording: Readonly<Record<string, string[]>>;
  activity: Readonly<Record<string, Readonly<Record<string, string>>>>;
  /** The latest `poll_vote_update` per message id, read into counts and (for open polls) voters. */
  pollVotes: Readonly<Record<string, LiveVotes>>;
}

function channelMuted(state: ChannelEventState, channelId: string, ctx: EventContext): boolean {
  if (ctx.mutedChannelIds.has(channelId)) return true;
  const server = serverOfChannel(state.servers, channelId);
  return server !== undefined && ctx.mutedServerIds.has(server.id);
}

function channelVisible(channelId: string, ctx: EventContext): boolean {
  return ctx.appActive && ctx.visibleChannelId === channelId;
}

function setList<T extends ChannelEventState>(state: T, channelId: string, list: readonly Message[] | undefined): T {
  if (!list || list === state.channelMessages[channelId]) return state;
  return { ...state, channelMessages: { ...state.channelMessages, [channelId]: list as Message[] } };
}

/** A new channel message (the `message` event's record). */
export function onChannelMessage<T extends ChannelEventState>(state: T, raw: unknown, ctx: EventContext): Outcome<T> {
  const message = messageOf(raw);
  const channelId = message?.channelId;
  if (!message || !channelId) return { state, effects: [] };
  const own = message.authorId === ctx.currentUser.id;
  const visible = channelVisible(channelId, ctx);
  const list = state.channelMessages[channelId] ?? [];
  const effects: Effect<T>[] = [];
  if (own) {
    const next = setList(state, channelId, reconcileOwnMessage(list, message));
    if (!visible) effects.push({ kind: 'refreshUnreads' });
    return { state: next, effects };
  }
  let next = withoutSignals(setList(state, channelId, insertMessageIfNew(list, message)), channelId, message.authorUsername);
  if (visible) {
    effects.push({ kind: 'markChannelRead', channelId });
    return { state: next, effects };
  }
  next = { ...next, channelUnreads: { ...next.channelUnreads, [channelId]: (next.channelUnreads[channelId] ?? 0) + 1 } };
  if (!channelMuted(state, channelId, ctx)) {
    const server = serverOfChannel(state.servers, channelId);
    effects.push({
      kind: 'notify',
      request: {
        kind: 'channel',
        title: ctx.t('appLayout.newChannelMessageFrom', { name: message.authorUsername || ctx.t('appLayout.serverKind') }),
        body: contentPreviewText(message.content) || ctx.t('appLayout.newChannelMessageBody'),
        url: `/?channel=${encodeURIComponent(channelId)}&message=${encodeURIComponent(message.id)}`,
        tag: `channel:${channelId}`,
        data: { serverId: server?.id, channelId, messageId: message.id, fromUserId: message.authorId },
        shouldInterrupt: true,
      },
    });
  }
  return { state: next, effects };
}

/** Their message is what they were typing or recording: the author's lines in the channel end with it. */
function withoutSignals<T extends ChannelEventState>(state: T, channelId: string, name: string): T {
  if (!name) return state;
  const typing = state.typing[channelId] ?? [];
  const recording = state.recording[channelId] ?? [];
  const activity = state.activity[channelId];
  if (!typing.includes(name) && !recording.includes(name) && !(activity && name in activity)) return state;
  const left = (names: readonly string[]) => names.filter((n) => n !== name);
  const next = { ...state };
  if (typing.includes(name)) next.typing = left(typing).length ? { ...state.typing, [channelId]: left(typing) } : without(state.typing, channelId);
  if (recording.includes(name)) next.recording = left(recording).length ? { ...state.recording, [channelId]: left(recording) } : without(state.recording, channelId);
  if (activity && name in activity) {
    const rest = without(activity, name);
    next.activity = Object.keys(rest).length ? { ...state.activity, [channelId]: rest } : without(state.activity, channelId);
  }
  return next;
}

/** Adds a name to a channel's indicator list and schedules its removal. */
function indicator(field: 'typing' | 'recording'): EventHandler<ChannelEventState> {
  return (state, e) => {
    const channelId = text(e, 'channel_id');
    const name = text(e, 'username');
    if (!channelId || !name) return { state, effects: [] };
    const names = state[field][channelId] ?? [];
    const next = names.includes(name) ? state : { ...state, [field]: { ...state[field], [channelId]: [...names, name] } };
    const remove = (s: typeof state): typeof state => {
      const current = s[field][channelId] ?? [];
      if (!current.includes(name)) return s;
      const left = current.filter((n) => n !== name);
      return { ...s, [field]: left.length ? { ...s[field], [channelId]: left } : without(s[field], channelId) };
    };
    return { state: next, effects: [{ kind: 'timer', key: `${field}:${channelId}:${name}`, ms: INDICATOR_EXPIRY_MS, apply: remove }] };
  };
}

const activity: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channel_id');
  const name = text(e, 'username');
  const value = text(e, 'activity');
  if (!channelId || !name || !ACTIVITY_KINDS.has(value)) return { state, effects: [] };
  const next = { ...state, activity: { ...state.activity, [channelId]: { ...(state.activity[channelId] ?? {}), [name]: value } } };
  const remove = (s: typeof state): typeof state => {
    const entry = s.activity[channelId];
    if (!entry || !(name in entry)) return s;
    const left = without(entry, name);
    return { ...s, activity: Object.keys(left).length ? { ...s.activity, [channelId]: left } : without(s.activity, channelId) };
  };
  return { state: next, effects: [{ kind: 'timer', key: `activity:${channelId}:${name}`, ms: INDICATOR_EXPIRY_MS, apply: remove }] };
};

const messageEdited: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  const messageId = text(e, 'messageId');
  const editedAt = text(e, 'editedAt');
  if (!channelId || !messageId || typeof e.content !== 'string' || !editedAt) return { state, effects: [] };
  const content = e.content;
  return { state: setList(state, channelId, updateMessage(state.channelMessages[channelId], messageId, (m) => ({ ...m, content, editedAt }))), effects: [] };
};

const messageDeleted: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  const messageId = text(e, 'messageId');
  if (!channelId || !messageId) return { state, effects: [] };
  return { state: setList(state, channelId, updateMessage(state.channelMessages[channelId], messageId, deletedCopy)), effects: [] };
};

const reactionUpdate: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  const messageId = text(e, 'messageId');
  if (!channelId || !messageId) return { state, effects: [] };
  const change = { emoji: text(e, 'emoji'), userId: text(e, 'userId'), action: text(e, 'action'), reactions: e.reactions };
  return { state: setList(state, channelId, updateMessage(state.channelMessages[channelId], messageId, (m) => applyReactionEvent(m, change))), effects: [] };
};

/** The notification of a mention, leading to the message (inside its thread when it is a comment). */
export function mentionEffect<S>(e: Envelope, ctx: EventContext): Effect<S> {
  const channelId = text(e, 'channelId');
  const name = text(e, 'mentionedBy') || ctx.t('appLayout.serverKind');
  const serverName = text(e, 'serverName');
  const title = serverName ? ctx.t('appLayout.mentionedYouInServer', { name, server: serverName }) : ctx.t('appLayout.mentionedYou', { name });
  const messageId = text(e, 'messageId');
  const parentMessageId = text(e, 'parentMessageId');
  let url = '/';
  if (channelId) {
    url = `/?channel=${encodeURIComponent(channelId)}`;
    if (parentMessageId) url += `&discussion=${encodeURIComponent(parentMessageId)}`;
    if (messageId) url += `&message=${encodeURIComponent(messageId)}`;
  }
  return {
    kind: 'notify',
    request: {
      kind: 'mention', title, body: text(e, 'preview'), url, tag: channelId ? `mention:${channelId}` : 'mention',
      data: { serverId: text(e, 'serverId'), channelId, messageId, parentMessageId }, shouldInterrupt: true,
    },
    toastIfNotShown: title,
  };
}

const mention: EventHandler<ChannelEventState> = (state, e, ctx) => {
  // A mention in a comment is the discussion's: whether it is on screen depends on the open thread.
  if (text(e, 'parentMessageId')) return { state, effects: [] };
  const channelId = text(e, 'channelId');
  if (channelId && channelMuted(state, channelId, ctx)) return { state, effects: [] };
  if (channelId && channelVisible(channelId, ctx)) return { state, effects: [] };
  return { state, effects: [mentionEffect(e, ctx)] };
};

const messageError: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  const clientMessageId = text(e, 'clientMessageId');
  if (!channelId || !clientMessageId) return { state, effects: [] };
  return { state: setList(state, channelId, updateMessage(state.channelMessages[channelId], clientMessageId, (m) => ({ ...m, status: 'failed' }))), effects: [] };
};

const pollVote: EventHandler<ChannelEventState> = (state, e) => {
  const messageId = text(e, 'messageId');
  if (!messageId) return { state, effects: [] };
  const read = readPollResults(e);
  const votes: LiveVotes = { messageId, counts: read.counts };
  // Voters are told for open polls only; their absence keeps the member's own choice as it was.
  if (read.voters && e.voters !== undefined) votes.voters = read.voters;
  return { state: { ...state, pollVotes: { ...state.pollVotes, [messageId]: votes } }, effects: [] };
};

const channelReadSelf: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  if (!channelId) return { state, effects: [] };
  return {
    state: { ...state, channelUnreads: without(state.channelUnreads, channelId) },
    effects: [{ kind: 'closeNotifications', tag: `channel:${channelId}` }, { kind: 'closeNotifications', tag: `mention:${channelId}` }],
  };
};

const channelRead: EventHandler<ChannelEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  const readerUserId = text(e, 'readerUserId');
  if (!channelId || !readerUserId) return { state, effects: [] };
  return {
    state,
    effects: [{ kind: 'windowEvent', name: 'quorvale:channel-read', detail: { channelId, readerUserId, readerUsername: text(e, 'readerUsername'), readAt: text(e, 'readAt') } }],
  };
};

const pins = (pinned: boolean): EventHandler<ChannelEventState> => (state, e) => {
  const channelId = text(e, 'channelId');
  const messageId = text(e, 'messageId');
  if (!channelId || !messageId) return { state, effects: [] };
  return { state, effects: [{ kind: 'windowEvent', name: 'quorvale:pins-changed', detail: { channelId, messageId, pinned } }] };
};

export const channelEvents: EventTable<ChannelEventState> = {
  typing: indicator('typing'),
  recording: indicator('recording'),
  message_edited: messageEdited,
  message_deleted: messageDeleted,
  reaction_update: reactionUpdate,
  mention,
  activity,
  message_error: messageError,
  poll_vote_update: pollVote,
  channel_read_self: channelReadSelf,
  channel_read: channelRead,
  message_pinned: pins(true),
  message_unpinned: pins(false),
};
