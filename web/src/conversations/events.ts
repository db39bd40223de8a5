// The conversations' live events: direct messages, reads, reactions, pins, indicators and the
// conversation rows, as pure steps over the part of the shell's state that holds them.

import { without } from '../core/immutable';
import { obj, otherParticipant, text } from '../core/events/fields';
import { ACTIVITY_KINDS, INDICATOR_EXPIRY_MS, type Effect, type EventHandler, type EventTable } from '../core/events/types';
import { applyReactionEvent, messageOf, type Message } from '../core/records/message';
import { insertMessageIfNew, reconcileOwnMessage, updateMessage } from '../core/records/messageOrder';
import type { DmConversation } from '../core/records/people';
import type { User } from '../core/records/user';
import { contentPreviewText } from '../chat/previewText';
import { applyDmToConversations } from './rows';

/** What the conversation events read and change. */
export interface ConversationEventState {
  dmMessages: Readonly<Record<string, Message[]>>;
  dmUnreads: Readonly<Record<string, number>>;
  conversations: DmConversation[];
  dmTyping: readonly string[];
  dmRecording: readonly string[];
  dmActivity: Readonly<Record<string, string>>;
  /** Read only, for the name of the other member. */
  users: readonly User[];
  /** Read only, for the name of the other member. */
  friends: readonly User[];
}

function setDm<T extends ConversationEventState>(state: T, userId: string, list: readonly Message[] | undefined): T {
  if (!list || list === state.dmMessages[userId]) return state;
  return { ...state, dmMessages: { ...state.dmMessages, [userId]: list as Message[] } };
}

function updateRow(rows: readonly DmConversation[], userId: string, change: (r: DmConversation) => DmConversation): DmConversation[] {
  return rows.map((r) => (r.otherUserId === userId ? change(r) : r));
}

const dmMessage: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const message = messageOf(payload);
  if (!message) return { state, effects: [] };
  const me = ctx.currentUser.id;
  const own = message.authorId === me;
  const otherUserId = own ? otherParticipant(e, me) : message.authorId;
  if (!otherUserId) return { state, effects: [] };
  const visible = ctx.appActive && ctx.visibleDmUserId === otherUserId;
  const unread = !own && !visible;
  const list = state.dmMessages[otherUserId] ?? [];
  let next = setDm(state, otherUserId, own ? reconcileOwnMessage(list, message) : insertMessageIfNew(list, message));
  // Their message is what they were typing or recording: the line goes with its arrival.
  if (!own) next = withoutDmSignals(next, otherUserId);
  const known = state.users.find((u) => u.id === otherUserId) ?? state.friends.find((u) => u.id === otherUserId);
  next = { ...next, conversations: applyDmToConversations(next.conversations, otherUserId, message, me, known, unread) };
  if (own) next = { ...next, dmUnreads: without(next.dmUnreads, otherUserId) };
  const effects: Effect<typeof state>[] = [];
  if (unread) {
    next = { ...next, dmUnreads: { ...next.dmUnreads, [otherUserId]: (next.dmUnreads[otherUserId] ?? 0) + 1 } };
    if (!ctx.mutedDMUserIds.has(otherUserId)) {
      effects.push({
        kind: 'notify',
        request: {
          kind: 'dm', title: ctx.t('appLayout.newDmFrom', { name: message.authorUsername || ctx.t('appLayout.dms') }),
          body: ctx.t('appLayout.newDmBody'), url: `/?dm=${encodeURIComponent(otherUserId)}&message=${encodeURIComponent(message.id)}`,
          tag: `dm:${otherUserId}`, data: { fromUserId: message.authorId, messageId: message.id }, shouldInterrupt: true,
        },
      });
    }
  } else if (!own) {
    effects.push({ kind: 'markDmRead', userId: otherUserId, messageId: message.id });
  }
  return { state: next, effects };
};

/** The read mark of a DM that the registry confirms once the service accepted it. */
export function dmReadConfirmed<T extends ConversationEventState>(state: T, userId: string): T {
  return { ...state, dmUnreads: without(state.dmUnreads, userId), conversations: updateRow(state.conversations, userId, (r) => ({ ...r, unreadCount: 0 })) };
}

function readBefore(timestamp: string | undefined, readAt: unknown): boolean {
  if (readAt === undefined || readAt === null || readAt === '') return true;
  const limit = Date.parse(String(readAt));
  const sent = Date.parse(timestamp ?? '');
  return Number.isFinite(limit) && Number.isFinite(sent) && sent <= limit;
}

const dmRead: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const reader = text(e, 'readerUserId');
  const me = ctx.currentUser.id;
  if (!reader || reader === me) return { state, effects: [] };
  const rows = updateRow(state.conversations, reader, (r) =>
    r.lastMessageAuthorId === me && readBefore(r.lastMessageAt, e.readAt) ? { ...r, readByOther: true } : r);
  const list = state.dmMessages[reader];
  const messages = list?.map((m) => (m.authorId === me && !m.readByRecipient && readBefore(m.timestamp, e.readAt) ? { ...m, readByRecipient: true } : m));
  return { state: setDm({ ...state, conversations: rows }, reader, messages), effects: [] };
};

const dmReaction: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const messageId = text(e, 'messageId');
  const emoji = text(e, 'emoji');
  const userId = text(e, 'userId');
  const action = text(e, 'action');
  const me = ctx.currentUser.id;
  const other = otherParticipant(e, me);
  if (!messageId || !emoji || !userId || !action || !other) return { state, effects: [] };
  const next = setDm(state, other, updateMessage(state.dmMessages[other], messageId, (m) => applyReactionEvent(m, { emoji, userId, action, reactions: e.reactions })));
  const effects: Effect<typeof state>[] = [];
  const visible = ctx.appActive && ctx.visibleDmUserId === other;
  if (action === 'added' && userId !== me && !visible && !ctx.mutedDMUserIds.has(other)) {
    const name = state.users.find((u) => u.id === userId)?.username || ctx.t('appLayout.friendKind');
    effects.push({
      kind: 'notify',
      request: {
        kind: 'dm', title: ctx.t('appLayout.dmReactionFrom', { name }), body: ctx.t('appLayout.dmReactionBody', { emoji }),
        url: `/?dm=${encodeURIComponent(other)}&message=${encodeURIComponent(messageId)}`, tag: `dm:${other}`,
        data: { fromUserId: userId, messageId, emoji }, shouldInterrupt: false,
      },
    });
  }
  return { state: next, effects };
};

const dmPin = (pinned: boolean): EventHandler<ConversationEventState> => (state, e, ctx) => {
  const messageId = text(e, 'messageId');
  const other = otherParticipant(e, ctx.currentUser.id);
  if (!messageId || !other) return { state, effects: [] };
  const by = text(e, 'pinnedBy');
  return {
    state: setDm(state, other, updateMessage(state.dmMessages[other], messageId, (m) => {
      const copy = { ...m };
      if (pinned && by) copy.pinnedBy = by;
      else delete copy.pinnedBy;
      return copy;
    })),
    effects: [],
  };
};

const dmListened: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const messageId = text(e, 'messageId');
  const other = otherParticipant(e, ctx.currentUser.id);
  if (!messageId || !other) return { state, effects: [] };
  const at = text(e, 'voiceListenedAt') || ctx.now;
  return { state: setDm(state, other, updateMessage(state.dmMessages[other], messageId, (m) => ({ ...m, voiceListenedAt: at }))), effects: [] };
};

const dmActionFailed: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const messageId = text(e, 'messageId');
  const action = text(e, 'action');
  const other = otherParticipant(e, ctx.currentUser.id);
  if (!messageId || !action || !other) return { state, effects: [] };
  const emoji = text(e, 'emoji');
  if ((action === 'added' || action === 'removed') && emoji) {
    const undo = action === 'added' ? 'removed' : 'added';
    return { state: setDm(state, other, updateMessage(state.dmMessages[other], messageId, (m) => applyReactionEvent(m, { emoji, userId: ctx.currentUser.id, action: undo }))), effects: [] };
  }
  return { state, effects: [{ kind: 'reread', what: 'dmPins', id: other }] };
};

function withoutDmSignals<T extends ConversationEventState>(state: T, userId: string): T {
  if (!state.dmTyping.includes(userId) && !state.dmRecording.includes(userId) && !(userId in state.dmActivity)) return state;
  return {
    ...state,
    dmTyping: state.dmTyping.filter((id) => id !== userId),
    dmRecording: state.dmRecording.filter((id) => id !== userId),
    dmActivity: without(state.dmActivity, userId),
  };
}

const dmIndicator = (field: 'dmTyping' | 'dmRecording'): EventHandler<ConversationEventState> => (state, e, ctx) => {
  const userId = text(e, 'userId');
  if (!userId || userId === ctx.currentUser.id) return { state, effects: [] };
  const next = state[field].includes(userId) ? state : { ...state, [field]: [...state[field], userId] };
  const remove = (s: typeof state): typeof state => (s[field].includes(userId) ? { ...s, [field]: s[field].filter((id) => id !== userId) } : s);
  return { state: next, effects: [{ kind: 'timer', key: `${field}:${userId}`, ms: INDICATOR_EXPIRY_MS, apply: remove }] };
};

const dmActivity: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const userId = text(e, 'userId');
  const value = text(e, 'activity');
  if (!userId || userId === ctx.currentUser.id || !ACTIVITY_KINDS.has(value)) return { state, effects: [] };
  const remove = (s: typeof state): typeof state => ({ ...s, dmActivity: without(s.dmActivity, userId) });
  return { state: { ...state, dmActivity: { ...state.dmActivity, [userId]: value } }, effects: [{ kind: 'timer', key: `dmActivity:${userId}`, ms: INDICATOR_EXPIRY_MS, apply: remove }] };
};

const dmEdited: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const edited = messageOf(payload);
  const other = otherParticipant(e, ctx.currentUser.id);
  if (!edited || !other || !Array.isArray(e.participants)) return { state, effects: [] };
  let next = setDm(state, other, updateMessage(state.dmMessages[other], edited.id, (m) => ({ ...m, ...payload } as Message)));
  next = {
    ...next,
    conversations: updateRow(next.conversations, other, (r) => (r.lastMessageId === edited.id
      ? { ...r, preview: edited.deleted ? '' : contentPreviewText(edited.content), lastMessageDeleted: edited.deleted === true, lastMessageHasAttachment: Boolean(edited.attachmentUrl || edited.attachmentName || edited.attachmentType) }
      : r)),
  };
  return { state: next, effects: [] };
};

const dmDeleted: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const messageId = text(e, 'messageId');
  const me = ctx.currentUser.id;
  const other = otherParticipant(e, me);
  if (!messageId || !other) return { state, effects: [] };
  const list = updateMessage(state.dmMessages[other], messageId, (m) => ({ ...m, deleted: true, content: '' }));
  let next = setDm(state, other, list);
  next = {
    ...next,
    conversations: updateRow(next.conversations, other, (r) => {
      if (r.lastMessageId !== messageId) return r;
      const previous = [...(list ?? [])].reverse().find((m) => m.id !== messageId && !m.deleted);
      if (!previous) return { ...r, preview: '', lastMessageDeleted: true, lastMessageHasAttachment: false };
      return {
        ...r, lastMessageId: previous.id, preview: contentPreviewText(previous.content), lastMessageAuthorId: previous.authorId, lastMessageAt: previous.timestamp,
        lastMessageDeleted: false, lastMessageHasAttachment: Boolean(previous.attachmentUrl || previous.attachmentName || previous.attachmentType),
        readByOther: previous.authorId === me ? previous.readByRecipient === true : false,
      };
    }),
  };
  return { state: next, effects: [] };
};

const dmCleared: EventHandler<ConversationEventState> = (state, e, ctx) => {
  const other = otherParticipant(e, ctx.currentUser.id);
  if (!other) return { state, effects: [] };
  return {
    state: {
      ...state,
      dmMessages: { ...state.dmMessages, [other]: [] },
      conversations: state.conversations.filter((r) => r.otherUserId !== other),
      dmUnreads: without(state.dmUnreads, other),
    },
    effects: [],
  };
};

const dmReadSelf: EventHandler<ConversationEventState> = (state, e) => {
  const other = text(e, 'otherUserId');
  if (!other) return { state, effects: [] };
  return { state: dmReadConfirmed(state, other), effects: [{ kind: 'closeNotifications', tag: `dm:${other}` }] };
};

export const conversationEvents: EventTable<ConversationEventState> = {
  dm_message: dmMessage,
  dm_read: dmRead,
  dm_reaction_update: dmReaction,
  dm_message_pinned: dmPin(true),
  dm_message_unpinned: dmPin(false),
  dm_message_listened: dmListened,
  dm_action_failed: dmActionFailed,
  dm_typing: dmIndicator('dmTyping'),
  dm_recording: dmIndicator('dmRecording'),
  dm_activity: dmActivity,
  dm_message_edited: dmEdited,
  dm_message_deleted: dmDeleted,
  dm_conversation_cleared: dmCleared,
  dm_read_self: dmReadSelf,
};
