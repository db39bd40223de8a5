// Read receipts as rules: the summary a service answer makes, which own messages still need one,
// and what a live read does to a summary already held.

import type { Message } from '../../core/records/message';

export interface Reader {
  id: string;
  username: string;
  nickname?: string;
  avatarUrl?: string;
  readAt: string;
}

export interface ReadersSummary {
  available: boolean;
  count: number;
  readers: Reader[];
  limit: number;
  truncated: boolean;
  /** Why the details are not available: "not_author", "too_large", "expired", "channel_type" or another. */
  reason?: string;
}

/** How many of one's latest messages the strip looks after. */
export const READERS_WATCHED = 50;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

function readerOf(raw: unknown): Reader | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const id = text(r.id);
  if (!id) return null;
  const reader: Reader = { id, username: text(r.username), readAt: text(r.readAt) };
  if (text(r.nickname)) reader.nickname = text(r.nickname);
  if (text(r.avatarUrl)) reader.avatarUrl = text(r.avatarUrl);
  return reader;
}

/** A summary as the service sent it; anything unreadable is a summary that is not available. */
export function readersSummaryOf(raw: unknown): ReadersSummary {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const readers = (Array.isArray(r.readers) ? r.readers : []).map(readerOf).filter((x): x is Reader => x !== null);
  const summary: ReadersSummary = {
    available: r.available === true,
    count: Math.max(count(r.count), readers.length),
    readers,
    limit: count(r.limit),
    truncated: r.truncated === true,
  };
  if (text(r.reason)) summary.reason = text(r.reason);
  else if (!summary.available) summary.reason = 'unavailable';
  return summary;
}

/** An own message whose readers can be asked for: sent, not deleted. */
export function watchesReaders(message: Message, currentUserId: string): boolean {
  return message.authorId === currentUserId && !message.deleted && message.status !== 'sending' && message.status !== 'failed';
}

/** The ids to queue for the batch: the latest own messages that have no summary and are not asked for yet. */
export function readersToQueue(visible: readonly Message[], currentUserId: string, known: (id: string) => boolean): string[] {
  const own: string[] = [];
  for (let i = visible.length - 1; i >= 0 && own.length < READERS_WATCHED; i--) {
    const message = visible[i]!;
    if (watchesReaders(message, currentUserId)) own.push(message.id);
  }
  return own.reverse().filter((id) => !known(id));
}

/** A read told live: who, under which name, and when. */
export interface LiveRead {
  readerId: string;
  username: string;
  readAt: string;
}

/** Whether a live read covers a message: an own, live message written at or before the read. */
export function readCovers(message: Message, currentUserId: string, readAt: string): boolean {
  if (message.authorId !== currentUserId || message.deleted) return false;
  const written = Date.parse(message.timestamp);
  const read = Date.parse(readAt);
  return Number.isFinite(written) && Number.isFinite(read) && written <= read;
}

/**
 * What a live read does to a summary. A reader already listed is updated in place and the count
 * stays. A new reader is listed while there is room. At the limit the summary cannot tell a new
 * reader from one it counts but does not list (a second read of someone already counted would add
 * one more each time), so it is read again from the service instead: the answer is "reread".
 */
export function applyLiveRead(summary: ReadersSummary, read: LiveRead): ReadersSummary | 'reread' {
  if (!summary.available) return summary;
  const at = summary.readers.findIndex((r) => r.id === read.readerId);
  if (at >= 0) {
    const readers = summary.readers.slice();
    readers[at] = { ...readers[at]!, readAt: read.readAt };
    return { ...summary, readers };
  }
  if (summary.readers.length >= summary.limit) return 'reread';
  const readers = [...summary.readers, { id: read.readerId, username: read.username, readAt: read.readAt }]
    .sort((a, b) => Date.parse(a.readAt) - Date.parse(b.readAt));
  const total = Math.max(summary.count + 1, readers.length);
  return { ...summary, readers, count: total, truncated: total > readers.length };
}
