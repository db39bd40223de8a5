// Read receipts in channels: every read mark a member sends is kept with its time, and an author
// may ask who read a message of theirs — the members whose first mark at or after the message's
// time came, in that order, the first `limit` of them listed.

import { refuse, type Refusal } from './refusal';
import { findMessage } from './conversations';
import { memberChannel } from './servers';
import type { Store } from '../store';

/** The most ids one batch may ask about; the service refuses more. */
export const MAX_BATCH_IDS = 50;
export const DEFAULT_READERS_LIMIT = 6;
/** Members beyond this make a channel too large for detailed readers. */
export const MAX_DETAILED_MEMBERS = 500;

export interface ReadersSummary {
  available: boolean;
  count: number;
  readers: Array<{ id: string; username: string; nickname?: string; avatarUrl?: string; readAt: string }>;
  limit: number;
  truncated: boolean;
  reason?: string;
}

/** Records a member's read mark of a channel; answers its time. */
export function recordChannelRead(store: Store, userId: string, channelId: string, at = new Date().toISOString()): string {
  let readers = store.channelReads.get(channelId);
  if (!readers) store.channelReads.set(channelId, (readers = new Map()));
  let marks = readers.get(userId);
  if (!marks) readers.set(userId, (marks = []));
  marks.push(at);
  return at;
}

const unavailable = (reason: string, limit: number): ReadersSummary => ({ available: false, count: 0, readers: [], limit, truncated: false, reason });

/** Who read one message, as its author sees it; any other member hears "not_author". */
export function readersOf(store: Store, viewerId: string, channelId: string, messageId: string, limit = DEFAULT_READERS_LIMIT): ReadersSummary | Refusal {
  const access = memberChannel(store, viewerId, channelId);
  if ('refused' in access) return access;
  const row = findMessage(store, channelId, messageId);
  if (!row || row.deleted) return refuse(404, 'message not found');
  if (row.authorId !== viewerId) return unavailable('not_author', limit);
  if (access.channel.type !== 'text') return unavailable('channel_type', limit);
  if (access.server.members.size > MAX_DETAILED_MEMBERS) return unavailable('too_large', MAX_DETAILED_MEMBERS);
  const found: ReadersSummary['readers'] = [];
  for (const [readerId, marks] of store.channelReads.get(channelId) ?? []) {
    if (readerId === row.authorId || !access.server.members.has(readerId)) continue;
    const readAt = marks.find((at) => at >= row.timestamp);
    if (!readAt) continue;
    const user = store.users.get(readerId);
    const reader: ReadersSummary['readers'][number] = { id: readerId, username: user?.username ?? '', readAt };
    if (user?.nickname) reader.nickname = user.nickname;
    if (user?.avatarUrl) reader.avatarUrl = user.avatarUrl;
    found.push(reader);
  }
  found.sort((a, b) => a.readAt.localeCompare(b.readAt) || a.id.localeCompare(b.id));
  return { available: true, count: found.length, readers: found.slice(0, limit), limit, truncated: found.length > limit };
}

/** Several messages at once; more than `MAX_BATCH_IDS` ids is refused, unknown ids are left out. */
export function readersBatch(store: Store, viewerId: string, channelId: string, ids: unknown, limit: unknown): Record<string, ReadersSummary> | Refusal {
  if (!Array.isArray(ids) || ids.some((id) => typeof id !== 'string')) return refuse(400, 'invalid request');
  if (ids.length > MAX_BATCH_IDS) return refuse(400, 'too many message ids');
  const access = memberChannel(store, viewerId, channelId);
  if ('refused' in access) return access;
  const n = typeof limit === 'number' && Number.isInteger(limit) && limit > 0 ? Math.min(limit, 50) : DEFAULT_READERS_LIMIT;
  const out: Record<string, ReadersSummary> = {};
  for (const id of ids as string[]) {
    const summary = readersOf(store, viewerId, channelId, id, n);
    if (!('refused' in summary)) out[id] = summary;
  }
  return out;
}
