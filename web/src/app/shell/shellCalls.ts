// REST calls the signed-in shell makes beyond the client core's table: unread snapshots, the
// conversation page, voice occupancy and read marks.

import { contentPreviewText } from '../../chat/previewText';
import { defineCall, path, runCall } from '../../core/api';
import { isObject, list, str } from '../../core/records/fields';
import type { DmConversation } from '../../core/records/people';


function countMap(json: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isObject(json)) return out;
  for (const [id, value] of Object.entries(json)) {
    if (typeof value === 'number' && Number.isFinite(value) && value > 0) out[id] = value;
  }
  return out;
}

export interface ConversationPage {
  conversations: DmConversation[];
  hasMore: boolean;
  nextBefore: string | null;
}

function conversationRow(raw: unknown): DmConversation | null {
  if (!isObject(raw) || typeof raw.otherUserId !== 'string' || raw.otherUserId === '') return null;
  const row: DmConversation = {
    otherUserId: raw.otherUserId,
    username: str(raw.username),
    nickname: str(raw.nickname),
    preview: raw.lastMessageDeleted === true ? '' : contentPreviewText(str(raw.lastMessage)),
    unreadCount: typeof raw.unreadCount === 'number' ? raw.unreadCount : 0,
  };
  if (typeof raw.email === 'string') row.email = raw.email;
  if (typeof raw.avatarUrl === 'string' && raw.avatarUrl) row.avatarUrl = raw.avatarUrl;
  if (typeof raw.lastMessageId === 'string') row.lastMessageId = raw.lastMessageId;
  if (typeof raw.lastMessageAuthorId === 'string') row.lastMessageAuthorId = raw.lastMessageAuthorId;
  if (typeof raw.lastMessageAt === 'string') row.lastMessageAt = raw.lastMessageAt;
  if (typeof raw.lastMessageDeleted === 'boolean') row.lastMessageDeleted = raw.lastMessageDeleted;
  if (typeof raw.lastMessageHasAttachment === 'boolean') row.lastMessageHasAttachment = raw.lastMessageHasAttachment;
  if (typeof raw.readByOther === 'boolean') row.readByOther = raw.readByOther;
  return row;
}

/**
 * The start-up load reads some lists that elsewhere fail soft (to an empty list). At start a
 * failure must count as one, or the member would be told nothing about a list that never came.
 */
const startList = (path: string, key: string) => defineCall<void, unknown[]>({
  method: 'GET', path: () => path, cache: 'no-store', timeoutMs: 10_000, failure: { kind: 'status', key }, answer: list,
});

export const shellCalls = {
  startFriends: startList('/friends', 'apiErr.usersFetchStatus'),
  startOnline: startList('/users/online', 'apiErr.usersFetchStatus'),
  startBlocked: startList('/users/blocked', 'apiErr.usersFetchStatus'),
  startFriendRequests: startList('/friends/requests', 'apiErr.usersFetchStatus'),
  startVoiceState: defineCall<void, Record<string, unknown[]>>({
    method: 'GET', path: () => '/voice-state', timeoutMs: 10_000, failure: { kind: 'status', key: 'apiErr.requestFailed' },
    answer: (json) => {
      const out: Record<string, unknown[]> = {};
      if (isObject(json)) for (const [id, value] of Object.entries(json)) out[id] = list(value);
      return out;
    },
  }),
  channelUnreads: defineCall<void, Record<string, number>>({
    method: 'GET', path: () => '/channels/unreads', query: () => ({ _: String(Date.now()) }), cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'english', text: 'failed to fetch channel unreads: ' }, answer: countMap,
  }),
  dmUnreads: defineCall<void, Record<string, number>>({
    method: 'GET', path: () => '/dm/unreads', query: () => ({ _: String(Date.now()) }), cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'english', text: 'failed to fetch DM unreads: ' }, answer: countMap,
  }),
  conversations: defineCall<{ limit: number; before?: string }, ConversationPage>({
    method: 'GET', path: () => '/dm/conversations', cache: 'no-store', timeoutMs: 10_000,
    query: (a) => ({ paged: '1', limit: String(a.limit), ...(a.before ? { before: a.before } : {}), _: String(Date.now()) }),
    failure: { kind: 'status', key: 'apiErr.dmConversations' },
    answer: (json) => {
      const raw = isObject(json) ? json : {};
      return {
        conversations: list(raw.conversations).map(conversationRow).filter((r): r is DmConversation => r !== null),
        hasMore: raw.has_more === true,
        nextBefore: typeof raw.next_before === 'string' && raw.next_before ? raw.next_before : null,
      };
    },
  }),
  voiceState: defineCall<void, Record<string, unknown[]>>({
    method: 'GET', path: () => '/voice-state', timeoutMs: 10_000, failure: { kind: 'soft', value: () => ({}) },
    answer: (json) => {
      const out: Record<string, unknown[]> = {};
      if (isObject(json)) for (const [id, value] of Object.entries(json)) out[id] = list(value);
      return out;
    },
  }),
  markChannelRead: defineCall<{ channelId: string }>({
    method: 'POST', path: (a) => path`/channels/${a.channelId}/read`, timeoutMs: 10_000, failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  }),
  markDmRead: defineCall<{ userId: string; messageId?: string }>({
    method: 'POST', path: (a) => path`/dm/${a.userId}/read`, timeoutMs: 10_000, body: (a) => (a.messageId ? { messageId: a.messageId } : {}),
    failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  }),
};

type Calls = typeof shellCalls;
export const shellApi = Object.fromEntries(
  Object.entries(shellCalls).map(([name, call]) => [name, (args: unknown) => runCall(call as never, args as never)]),
) as { [K in keyof Calls]: Calls[K] extends import('../../core/api').CallSpec<infer A, infer R> ? (args: A) => Promise<R> : never };
