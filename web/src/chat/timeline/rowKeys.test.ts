import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { PRELUDE_KEY, RESERVE_ROWS, TimelineRowKeys } from './rowKeys';

const msg = (id: string): Message => ({ id, authorId: 'bob', authorUsername: 'bob', content: id, timestamp: '2025-03-01T10:00:00.000Z', reactions: [] });
const list = (...ids: string[]) => ids.map(msg);
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `m${from + i}`);

/** Every message's key, by id, as the list sees it. */
function keysById(rows: ReturnType<TimelineRowKeys['update']>, messages: readonly Message[]): Map<string, unknown> {
  return new Map(messages.map((m, i) => [m.id, rows.keyAt(i + 1)]));
}

describe('timeline row keys', () => {
  it('numbers the prelude, each message and the reserve, all distinct', () => {
    const keys = new TimelineRowKeys();
    const messages = list(...range(0, 5));
    const rows = keys.update(messages, 'w');
    expect(rows.count).toBe(1 + 5 + RESERVE_ROWS);
    expect(rows.keyAt(0)).toBe(PRELUDE_KEY);
    const all = Array.from({ length: rows.count }, (_, i) => rows.keyAt(i));
    expect(new Set(all).size).toBe(rows.count);
    expect([rows.isReserve(5), rows.isReserve(6)]).toEqual([false, true]);
  });

  it('fills a reserved row with the key it already had: same length, same key function', () => {
    const keys = new TimelineRowKeys();
    const first = list(...range(0, 10));
    const rows = keys.update(first, 'w');
    const reservedKeys = [11, 12, 13].map(rows.keyAt);
    const next = [...first, ...list('live-1', 'live-2')];
    const after = keys.update(next, 'w');
    expect(after).toBe(rows);
    expect(after.keyAt).toBe(rows.keyAt);
    expect([11, 12, 13].map(after.keyAt)).toEqual(reservedKeys);
    expect([after.isReserve(12), after.isReserve(13)]).toEqual([false, true]);
    // An edit (a new object with the same id) keeps every key too.
    const edited = next.map((m, i) => (i === 3 ? { ...m, content: 'changed' } : m));
    expect(keys.update(edited, 'w')).toBe(rows);
  });

  it.each([
    ['an older page', (l: Message[]) => [...list('o1', 'o2'), ...l]],
    ['a message placed before the newest', (l: Message[]) => [...l.slice(0, -1), msg('late'), l[l.length - 1]!]],
    ['a removal', (l: Message[]) => l.filter((m) => m.id !== 'm4')],
    ['a message seen before coming back at the end', (l: Message[]) => [...l, msg('m-1')]],
    ['more new messages than the reserve holds', (l: Message[]) => [...l, ...list(...range(100, 101 + RESERVE_ROWS))]],
  ])('%s: a new key function, and every message keeps its key', (_name, change) => {
    const keys = new TimelineRowKeys();
    // m-1 was held once and removed since.
    keys.update(list('m-1', ...range(0, 10)), 'w');
    const first = list(...range(0, 10));
    const rows = keys.update(first, 'w');
    const before = keysById(rows, first);
    const changed = change(first);
    const after = keys.update(changed, 'w');
    expect(after.keyAt).not.toBe(rows.keyAt);
    expect(after.count).toBe(changed.length + 1 + RESERVE_ROWS);
    const now = keysById(after, changed);
    for (const [id, key] of before) if (now.has(id)) expect(now.get(id)).toBe(key);
    const all = Array.from({ length: after.count }, (_, i) => after.keyAt(i));
    expect(new Set(all).size).toBe(after.count);
  });

  it('new widths give a new key function with the same keys', () => {
    const keys = new TimelineRowKeys();
    const messages = list(...range(0, 3));
    const rows = keys.update(messages, 'narrow');
    const after = keys.update(messages, 'wide');
    expect(after.keyAt).not.toBe(rows.keyAt);
    expect([1, 2, 3, 4].map(after.keyAt)).toEqual([1, 2, 3, 4].map(rows.keyAt));
  });
});
