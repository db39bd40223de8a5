// Conversations in channels: the message rows with their paging, who may edit and delete what,
// reactions, and the unread counts a new message adds and a read mark clears.

import { refuse, type Refusal } from './refusal';
import type { MessageRow, Store } from '../store';
import { mayChangeTaskList } from './structured';

const MAX_LIMIT = 100;
let counter = 0;

/** Ids sort by creation, so pages of messages written in the same millisecond stay stable. */
export function messageId(): string {
  counter += 1;
  return `m${Date.now().toString(36)}${counter.toString(36).padStart(6, '0')}`;
}

/** The channel's messages in ascending order of time, then id. */
export function messagesOf(store: Store, channelId: string): MessageRow[] {
  let list = store.messages.get(channelId);
  if (!list) store.messages.set(channelId, (list = []));
  return list;
}

function compare(a: MessageRow, b: MessageRow): number {
  if (a.timestamp !== b.timestamp) return a.timestamp < b.timestamp ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function insert(store: Store, channelId: string, rows: MessageRow[]): void {
  const list = messagesOf(store, channelId);
  list.push(...rows);
  list.sort(compare);
}

/** A message of the channel, or a comment in one of its messages' discussions. */
export function findMessage(store: Store, channelId: string, id: string): MessageRow | undefined {
  const row = store.messages.get(channelId)?.find((m) => m.id === id);
  if (row) return row;
  for (const comments of store.discussions.values()) {
    const comment = comments.find((m) => m.id === id && m.channelId === channelId);
    if (comment) return comment;
  }
  return undefined;
}

/** One page of a channel's history: the latest, before or after a message, or around one. */
export function historyPage(store: Store, channelId: string, query: { limit: number; before: string | null; after: string | null; around: string | null }):
  { page: MessageRow[]; hasMore: boolean; hasNewer: boolean } | Refusal {
  const limit = Math.max(1, Math.min(MAX_LIMIT, query.limit || 50));
  const list = messagesOf(store, channelId);
  let start: number;
  let end: number;
  if (query.around) {
    const at = list.findIndex((m) => m.id === query.around);
    if (at < 0) return refuse(404, 'message not found');
    start = Math.max(0, at - Math.floor(limit / 2));
    end = Math.min(list.length, start + limit);
  } else if (query.after) {
    const at = list.findIndex((m) => m.id === query.after);
    if (at < 0) return refuse(404, 'message not found');
    start = at + 1;
    end = Math.min(list.length, start + limit);
  } else {
    end = list.length;
    if (query.before) {
      end = list.findIndex((m) => m.id === query.before);
      if (end < 0) return refuse(404, 'message not found');
    }
    start = Math.max(0, end - limit);
  }
  return { page: list.slice(start, end), hasMore: start > 0, hasNewer: end < list.length };
}

/** A member's new message: stored in order and counted unread for everyone else on the server. */
export function postMessage(store: Store, row: MessageRow): void {
  insert(store, row.channelId, [row]);
  addChannelUnread(store, row.channelId, row.authorId);
}

/**
 * Writes messages straight into a channel (tests and the benchmark): `count` messages one second
 * apart ending `endAgoMs` before now, by the given authors in turn.
 */
export function seedChannelMessages(store: Store, channelId: string, options: { count: number; authorIds: string[]; endAgoMs?: number; text?: (i: number) => string; unreadFor?: boolean }): MessageRow[] {
  const end = Date.now() - (options.endAgoMs ?? 60_000);
  const made: MessageRow[] = [];
  for (let i = 0; i < options.count; i++) {
    const authorId = options.authorIds[i % options.authorIds.length]!;
    made.push({
      id: messageId(),
      channelId,
      authorId,
      authorUsername: store.users.get(authorId)?.username ?? '',
      content: options.text ? options.text(i) : `Message ${i + 1}`,
      timestamp: new Date(end - (options.count - 1 - i) * 1000).toISOString(),
      reactions: [],
    });
    if (options.unreadFor) addChannelUnread(store, channelId, authorId);
  }
  insert(store, channelId, made);
  return made;
}

/** A live message a member may change: not deleted. */
function liveMessage(store: Store, channelId: string, id: string): MessageRow | Refusal {
  const row = findMessage(store, channelId, id);
  return row && !row.deleted ? row : refuse(404, 'message not found');
}

/**
 * The author edits; so do the members a task list lets tick or edit it. The row's author stays who
 * it is either way. `expected` (the edit time the editor saw, or "none") guards against a lost update.
 */
export function editMessage(store: Store, userId: string, channelId: string, id: string, content: string, expected: string): MessageRow | Refusal {
  const row = liveMessage(store, channelId, id);
  if ('refused' in row) return row;
  if (row.authorId !== userId && !mayChangeTaskList(row.content, content, userId)) return refuse(403, 'you can only edit your own messages');
  if (expected && expected !== (row.editedAt ?? 'none')) return refuse(409, 'message was changed');
  row.content = content;
  row.editedAt = new Date().toISOString();
  return row;
}

/** The author or the server's owner deletes; the row stays, emptied, so pages keep their shape. */
export function deleteMessage(store: Store, userId: string, channelId: string, id: string): MessageRow | Refusal {
  const row = liveMessage(store, channelId, id);
  if ('refused' in row) return row;
  const channel = store.channels.get(channelId);
  const ownerId = channel ? store.servers.get(channel.serverId)?.ownerId : undefined;
  if (row.authorId !== userId && ownerId !== userId) return refuse(403, 'not allowed to delete this message');
  row.deleted = true;
  row.content = '';
  return row;
}

/** Adds or takes back a member's reaction; false when nothing changed (a repeat). */
export function react(store: Store, userId: string, channelId: string, id: string, emoji: string, add: boolean): { row: MessageRow; changed: boolean } | Refusal {
  const row = liveMessage(store, channelId, id);
  if ('refused' in row) return row;
  if (!emoji) return refuse(400, 'invalid request');
  let entry = row.reactions.find((r) => r.emoji === emoji);
  if (add) {
    if (!entry) row.reactions.push((entry = { emoji, userIds: [] }));
    if (entry.userIds.includes(userId)) return { row, changed: false };
    entry.userIds.push(userId);
  } else {
    if (!entry || !entry.userIds.includes(userId)) return { row, changed: false };
    entry.userIds = entry.userIds.filter((x) => x !== userId);
    if (entry.userIds.length === 0) row.reactions = row.reactions.filter((r) => r !== entry);
  }
  return { row, changed: true };
}

// --- unread counts ---------------------------------------------------------------------------

function countsOf(map: Map<string, Map<string, number>>, userId: string): Map<string, number> {
  let counts = map.get(userId);
  if (!counts) map.set(userId, (counts = new Map()));
  return counts;
}

/** Adds unread messages of a channel for every member but the author. */
export function addChannelUnread(store: Store, channelId: string, authorId: string, count = 1): void {
  const channel = store.channels.get(channelId);
  const server = channel ? store.servers.get(channel.serverId) : undefined;
  if (!server) return;
  for (const memberId of server.members.keys()) {
    if (memberId === authorId) continue;
    const counts = countsOf(store.channelUnreads, memberId);
    counts.set(channelId, (counts.get(channelId) ?? 0) + count);
  }
}

export function channelUnreadsOf(store: Store, userId: string): Record<string, number> {
  return Object.fromEntries(store.channelUnreads.get(userId) ?? []);
}

export function dmUnreadsOf(store: Store, userId: string): Record<string, number> {
  return Object.fromEntries(store.dmUnreads.get(userId) ?? []);
}

export function markChannelRead(store: Store, userId: string, channelId: string): void {
  store.channelUnreads.get(userId)?.delete(channelId);
}

export function markDmRead(store: Store, userId: string, otherId: string): void {
  store.dmUnreads.get(userId)?.delete(otherId);
}
