// The fake service's rules of direct conversations, which the browser specs rely on: a block
// refuses in either direction, "clear for me" hides only for that member, read marks reach the
// author's view and the conversation list, and pages keep their cursor.

import { describe, expect, it } from 'vitest';
import { clearDm, conversationsOf, dmHistory, dmMessageView, dmMessagesFor, postDm, readDm, seedDm } from './domain/directMessages';
import { Store } from './store';

function two() {
  const store = new Store();
  const ids = store.seed({ users: [{ email: 'a@test', password: 'pw' }, { email: 'b@test', password: 'pw' }] }).users;
  return { store, a: ids['a@test']!, b: ids['b@test']! };
}

describe('direct conversations in the fake service', () => {
  it.each([['the sender blocked', 'a'], ['the recipient blocked', 'b']] as const)('refuses a send when %s', (_, who) => {
    const { store, a, b } = two();
    store.users.get(who === 'a' ? a : b)!.blocked.add(who === 'a' ? b : a);
    expect(postDm(store, a, b, { content: 'hi' })).toEqual({ refused: true, status: 403, error: 'заблокировано' });
    expect(dmMessagesFor(store, a, b)).toHaveLength(0);
  });

  it('hides a history cleared "for me" only from that member', () => {
    const { store, a, b } = two();
    seedDm(store, a, b, [{ authorId: a, content: 'old', timestamp: '2026-01-01T00:00:00.000Z' }]);
    expect(clearDm(store, a, b, false)).toBeNull();
    expect(dmMessagesFor(store, a, b)).toHaveLength(0);
    expect(dmMessagesFor(store, b, a).map((m) => m.content)).toEqual(['old']);
    expect(conversationsOf(store, a)).toHaveLength(0);
    expect(conversationsOf(store, b)).toHaveLength(1);
  });

  it('marks the author\'s messages read up to the reader\'s mark, in the message and the list', () => {
    const { store, a, b } = two();
    const [first, second] = seedDm(store, a, b, [
      { authorId: a, content: 'one', timestamp: '2026-01-01T00:00:00.000Z' },
      { authorId: a, content: 'two', timestamp: '2026-01-01T00:01:00.000Z' },
    ]);
    readDm(store, b, a, first!.id);
    expect([dmMessageView(store, first!).readByRecipient, dmMessageView(store, second!).readByRecipient]).toEqual([true, undefined]);
    expect(conversationsOf(store, a)[0]?.readByOther).toBe(false);
    readDm(store, b, a);
    expect(conversationsOf(store, a)[0]?.readByOther).toBe(true);
  });

  it('pages back from a message and says when the start is reached', () => {
    const { store, a, b } = two();
    const rows = seedDm(store, a, b, Array.from({ length: 5 }, (_, i) => ({ authorId: b, content: `m${i}`, timestamp: `2026-01-01T00:0${i}:00.000Z` })));
    const latest = dmHistory(store, a, b, { limit: 3, before: null });
    expect('page' in latest && latest.page.map((m) => m.content)).toEqual(['m2', 'm3', 'm4']);
    const older = dmHistory(store, a, b, { limit: 3, before: rows[2]!.id });
    expect('page' in older && [older.page.map((m) => m.content), older.hasMore]).toEqual([['m0', 'm1'], false]);
  });
});
