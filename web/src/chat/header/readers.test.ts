import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { applyLiveRead, readCovers, readersSummaryOf, readersToQueue, type ReadersSummary } from './readers';

const reader = (id: string, readAt: string) => ({ id, username: id, readAt });
const summary = (ids: string[], extra: Partial<ReadersSummary> = {}): ReadersSummary => ({
  available: true, count: ids.length, readers: ids.map((id, i) => reader(id, `2026-03-10T12:0${i}:00.000Z`)), limit: 6, truncated: false, ...extra,
});
const read = (id: string, readAt = '2026-03-10T12:30:00.000Z') => ({ readerId: id, username: id, readAt });

describe('a live read', () => {
  it.each([
    { name: 'a listed reader is updated in place; the count stays', before: summary(['a', 'b']), read: read('a'), count: 2, listed: 2, truncated: false },
    { name: 'a new reader below the limit is listed and counted', before: summary(['a', 'b']), read: read('c'), count: 3, listed: 3, truncated: false },
  ])('$name', ({ before, read: r, count, listed, truncated }) => {
    const after = applyLiveRead(before, r) as ReadersSummary;
    expect(after.count).toBe(count);
    expect(after.readers).toHaveLength(listed);
    expect(after.truncated).toBe(truncated);
    expect(after.readers.find((x) => x.id === r.readerId)?.readAt).toBe(r.readAt);
  });

  it('keeps the listed readers in the order they read', () => {
    const after = applyLiveRead(summary(['a', 'b']), read('c', '2026-03-10T12:00:30.000Z')) as ReadersSummary;
    expect(after.readers.map((r) => r.id)).toEqual(['a', 'c', 'b']);
  });

  // At the limit a reader who is not listed may be one already counted: counting again would grow
  // the number with every read of the same member, so the summary is read again instead.
  it.each([
    { name: 'six listed of six, a seventh arrives', before: summary(['a', 'b', 'c', 'd', 'e', 'f']) },
    { name: 'six listed of seven, a counted one reads again', before: summary(['a', 'b', 'c', 'd', 'e', 'f'], { count: 7, truncated: true }) },
  ])('at the limit asks for the summary again: $name', ({ before }) => {
    expect(applyLiveRead(before, read('g'))).toBe('reread');
  });

  it('leaves a summary without details as it is', () => {
    const before = summary([], { available: false, reason: 'not_author' });
    expect(applyLiveRead(before, read('a'))).toBe(before);
  });

  it.each([
    { written: '2026-03-10T12:00:00.000Z', author: 'me', deleted: false, covers: true },
    { written: '2026-03-10T12:30:00.000Z', author: 'me', deleted: false, covers: true },
    { written: '2026-03-10T12:31:00.000Z', author: 'me', deleted: false, covers: false },
    { written: '2026-03-10T12:00:00.000Z', author: 'bob', deleted: false, covers: false },
    { written: '2026-03-10T12:00:00.000Z', author: 'me', deleted: true, covers: false },
  ])('covers an own live message written at or before it: $written by $author, deleted $deleted', ({ written, author, deleted, covers }) => {
    const message: Message = { id: 'm', content: 'x', authorId: author, authorUsername: author, timestamp: written, reactions: [], ...(deleted ? { deleted } : {}) };
    expect(readCovers(message, 'me', '2026-03-10T12:30:00.000Z')).toBe(covers);
  });
});

describe('the batch queue', () => {
  const msg = (i: number, extra: Partial<Message> = {}): Message => ({
    id: `m${i}`, content: 'x', authorId: 'me', authorUsername: 'me', timestamp: new Date(Date.UTC(2026, 2, 10, 12, 0, i)).toISOString(), reactions: [], ...extra,
  });

  it('takes the last 50 own messages that are sent, live and not yet known', () => {
    const list = [
      ...Array.from({ length: 60 }, (_, i) => msg(i)),
      msg(60, { authorId: 'bob' }), msg(61, { status: 'sending' }), msg(62, { status: 'failed' }), msg(63, { deleted: true }), msg(64, { status: 'sent' }),
    ];
    const queued = readersToQueue(list, 'me', (id) => id === 'm59');
    expect(queued).toEqual([...Array.from({ length: 49 }, (_, i) => `m${i + 11}`).filter((id) => id !== 'm59'), 'm64']);
  });
});

describe('a summary from the service', () => {
  it.each([
    { raw: null, available: false, reason: 'unavailable' },
    { raw: { available: false, reason: 'too_large', limit: 500 }, available: false, reason: 'too_large' },
    { raw: { available: true, count: 1, readers: [{ id: 'a', username: 'ann', readAt: 'x' }, { username: 'no id' }], limit: 6 }, available: true, reason: undefined },
  ])('reads $raw', ({ raw, available, reason }) => {
    const s = readersSummaryOf(raw);
    expect(s.available).toBe(available);
    expect(s.reason).toBe(reason);
    expect(s.count).toBeGreaterThanOrEqual(s.readers.length);
  });
});
