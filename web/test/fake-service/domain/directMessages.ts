// Direct conversations between two members: their messages (kept like a channel's, under the
// conversation's id), the block rule, read marks both ways, pins, search, clearing, and the
// conversation list each member sees.

import { historyPage, messageId, messagesOf } from './conversations';
import { refuse, type Refusal } from './refusal';
import type { MessageRow, Store } from '../store';

/** The conversation's id: "dm:" and both user ids in ascending order, joined by "|". */
export function dmKey(a: string, b: string): string {
  return `dm:${[a, b].sort().join('|')}`;
}

/** Either member blocking the other stops messages between them. */
export function blockedBetween(store: Store, a: string, b: string): boolean {
  return Boolean(store.users.get(a)?.blocked.has(b) || store.users.get(b)?.blocked.has(a));
}

function otherUser(store: Store, userId: string, otherId: string): Refusal | null {
  if (!otherId || otherId === userId || !store.users.has(otherId)) return refuse(404, 'user not found');
  return null;
}

function hiddenBefore(store: Store, key: string, userId: string): string {
  return store.dmHiddenBefore.get(key)?.get(userId) ?? '';
}

/** The messages one member sees: those after the member's own "clear for me". */
export function dmMessagesFor(store: Store, userId: string, otherId: string): MessageRow[] {
  const key = dmKey(userId, otherId);
  const from = hiddenBefore(store, key, userId);
  const list = messagesOf(store, key);
  return from ? list.filter((m) => m.timestamp > from) : list;
}

function readAtOf(store: Store, key: string, readerId: string): string {
  return store.dmReadAt.get(key)?.get(readerId) ?? '';
}

/** A message as one member sees it: mine carries whether the other member has read it. */
export function dmMessageView(store: Store, row: MessageRow): MessageRow & { readByRecipient?: boolean } {
  const key = row.dmChannelId ?? row.channelId;
  const ids = key.slice(3).split('|');
  const recipient = ids.find((id) => id !== row.authorId) ?? '';
  const readAt = readAtOf(store, key, recipient);
  return readAt && row.timestamp <= readAt ? { ...row, readByRecipient: true } : row;
}

export function dmHistory(store: Store, userId: string, otherId: string, query: { limit: number; before: string | null }):
  { page: MessageRow[]; hasMore: boolean } | Refusal {
  const missing = otherUser(store, userId, otherId);
  if (missing) return missing;
  const key = dmKey(userId, otherId);
  const from = hiddenBefore(store, key, userId);
  const found = historyPage(store, key, { limit: query.limit, before: query.before, after: null, around: null });
  if ('refused' in found) return found;
  const page = from ? found.page.filter((m) => m.timestamp > from) : found.page;
  return { page, hasMore: found.hasMore && (!from || (page[0]?.timestamp ?? '') > from) };
}

function addDmUnread(store: Store, userId: string, fromId: string): void {
  let counts = store.dmUnreads.get(userId);
  if (!counts) store.dmUnreads.set(userId, (counts = new Map()));
  counts.set(fromId, (counts.get(fromId) ?? 0) + 1);
}

/** A member's new message to another, refused while either blocks the other. */
export function postDm(store: Store, userId: string, otherId: string, fields: Omit<MessageRow, 'id' | 'channelId' | 'authorId' | 'authorUsername' | 'timestamp' | 'reactions'>): MessageRow | Refusal {
  const missing = otherUser(store, userId, otherId);
  if (missing) return missing;
  // The service's own sentence for a block, which the client maps to its blocked state.
  if (blockedBetween(store, userId, otherId)) return refuse(403, 'заблокировано');
  if (!fields.content.trim() && !fields.attachmentUrl) return refuse(400, 'message is empty');
  if (fields.content.length > 20_000) return refuse(400, 'message is too long');
  const key = dmKey(userId, otherId);
  const row: MessageRow = {
    ...fields, id: messageId(), channelId: key, dmChannelId: key, authorId: userId,
    authorUsername: store.users.get(userId)?.username ?? '', timestamp: new Date().toISOString(), reactions: [],
  };
  messagesOf(store, key).push(row);
  addDmUnread(store, otherId, userId);
  return row;
}

/** Writes messages straight into a conversation (tests): each with its author, time and pin. */
export function seedDm(store: Store, a: string, b: string, rows: Array<{ authorId: string; content: string; timestamp: string; pinnedBy?: string }>): MessageRow[] {
  const key = dmKey(a, b);
  const made = rows.map((r) => {
    const row: MessageRow = {
      id: messageId(), channelId: key, dmChannelId: key, authorId: r.authorId, authorUsername: store.users.get(r.authorId)?.username ?? '',
      content: r.content, timestamp: r.timestamp, reactions: [],
    };
    if (r.pinnedBy) row.pinnedBy = r.pinnedBy;
    return row;
  });
  const list = messagesOf(store, key);
  list.push(...made);
  list.sort((x, y) => (x.timestamp === y.timestamp ? (x.id < y.id ? -1 : 1) : x.timestamp < y.timestamp ? -1 : 1));
  return made;
}

export function findDm(store: Store, userId: string, otherId: string, id: string): MessageRow | Refusal {
  const row = dmMessagesFor(store, userId, otherId).find((m) => m.id === id);
  return row && !row.deleted ? row : refuse(404, 'message not found');
}

export function editDm(store: Store, userId: string, otherId: string, id: string, content: string, expected: string): MessageRow | Refusal {
  const row = findDm(store, userId, otherId, id);
  if ('refused' in row) return row;
  if (row.authorId !== userId) return refuse(403, 'you can only edit your own messages');
  if (expected && expected !== (row.editedAt ?? '')) return refuse(409, 'message was changed');
  if (!content.trim()) return refuse(400, 'message is empty');
  row.content = content;
  row.editedAt = new Date().toISOString();
  return row;
}

export function deleteDm(store: Store, userId: string, otherId: string, id: string): MessageRow | Refusal {
  const row = findDm(store, userId, otherId, id);
  if ('refused' in row) return row;
  if (row.authorId !== userId) return refuse(403, 'not allowed to delete this message');
  row.deleted = true;
  row.content = '';
  return row;
}

/** "me" hides the history for this member; "everyone" removes it for both. */
export function clearDm(store: Store, userId: string, otherId: string, everyone: boolean): Refusal | null {
  const missing = otherUser(store, userId, otherId);
  if (missing) return missing;
  const key = dmKey(userId, otherId);
  if (everyone) {
    store.messages.set(key, []);
    store.dmHiddenBefore.delete(key);
  } else {
    let hidden = store.dmHiddenBefore.get(key);
    if (!hidden) store.dmHiddenBefore.set(key, (hidden = new Map()));
    hidden.set(userId, new Date().toISOString());
  }
  store.dmUnreads.get(userId)?.delete(otherId);
  return null;
}

export function pinDm(store: Store, userId: string, otherId: string, id: string, pin: boolean): MessageRow | Refusal {
  const row = findDm(store, userId, otherId, id);
  if ('refused' in row) return row;
  if (pin) row.pinnedBy = userId;
  else delete row.pinnedBy;
  return row;
}

export function dmPins(store: Store, userId: string, otherId: string): MessageRow[] {
  return dmMessagesFor(store, userId, otherId).filter((m) => m.pinnedBy && !m.deleted);
}

export function searchDm(store: Store, userId: string, otherId: string, query: string): MessageRow[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return dmMessagesFor(store, userId, otherId).filter((m) => !m.deleted && m.content.toLowerCase().includes(q)).slice(-50);
}

/** The reader has read the conversation up to now (or up to a message): counts cleared, time kept. */
export function readDm(store: Store, readerId: string, otherId: string, messageId?: string): string {
  const key = dmKey(readerId, otherId);
  const upTo = messageId ? messagesOf(store, key).find((m) => m.id === messageId)?.timestamp : undefined;
  const at = upTo ?? new Date().toISOString();
  let reads = store.dmReadAt.get(key);
  if (!reads) store.dmReadAt.set(key, (reads = new Map()));
  if ((reads.get(readerId) ?? '') < at) reads.set(readerId, at);
  store.dmUnreads.get(readerId)?.delete(otherId);
  return reads.get(readerId)!;
}

/** One member's conversation rows, newest first, each with its last visible message. */
export function conversationsOf(store: Store, userId: string): Array<Record<string, unknown>> {
  const rows: Array<Record<string, unknown>> = [];
  for (const [key, list] of store.messages) {
    if (!key.startsWith('dm:')) continue;
    const ids = key.slice(3).split('|');
    if (!ids.includes(userId)) continue;
    const otherId = ids.find((id) => id !== userId) ?? userId;
    const other = store.users.get(otherId);
    const from = hiddenBefore(store, key, userId);
    const visible = from ? list.filter((m) => m.timestamp > from) : list;
    const last = visible[visible.length - 1];
    if (!other || !last) continue;
    const readAt = readAtOf(store, key, otherId);
    rows.push({
      otherUserId: otherId, email: '', username: other.username, nickname: other.nickname, avatarUrl: other.avatarUrl ?? '',
      lastMessageId: last.id, lastMessage: last.deleted ? '' : last.content, lastMessageAuthorId: last.authorId, lastMessageAt: last.timestamp,
      lastMessageDeleted: last.deleted === true, lastMessageHasAttachment: Boolean(last.attachmentUrl),
      unreadCount: store.dmUnreads.get(userId)?.get(otherId) ?? 0,
      readByOther: last.authorId === userId && Boolean(readAt) && last.timestamp <= readAt,
    });
  }
  return rows.sort((a, b) => (a.lastMessageAt === b.lastMessageAt ? (String(a.lastMessageId) < String(b.lastMessageId) ? 1 : -1) : String(a.lastMessageAt) < String(b.lastMessageAt) ? 1 : -1));
}
