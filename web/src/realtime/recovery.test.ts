import { describe, expect, it } from 'vitest';
import { GatewayJournal, GatewayRecovery } from './recovery';

const event = (id: string, scope?: string, sequence?: number) =>
  scope === undefined ? { type: 't', event_id: id } : { type: 't', event_id: id, journal_cursor: { scope, sequence } };

describe('journal', () => {
  it('drops a repeated id but still moves its scope forward', () => {
    const journal = new GatewayJournal();
    expect(journal.accept(event('e1', 'channel:1', 5))).toBe(true);
    expect(journal.accept(event('e1', 'channel:1', 6))).toBe(false);
    expect(journal.snapshot()).toEqual({ 'channel:1': 6 });
  });

  it('past 2000 ids forgets the 1000 oldest, which then count as new again', () => {
    const journal = new GatewayJournal();
    for (let i = 1; i <= 2000; i++) expect(journal.accept(event(`e${i}`))).toBe(true);
    expect(journal.seenEventIds.size).toBe(2000);
    expect(journal.accept(event('e2001'))).toBe(true);
    expect(journal.seenEventIds.size).toBe(1001);
    expect(journal.accept(event('e1001'))).toBe(false);
    expect(journal.accept(event('e1000'))).toBe(true);
    expect(journal.accept(event('e1'))).toBe(true);
  });

  it.each([
    ['an id of blanks', { event_id: '   ' }, true],
    ['an id that is no text', { event_id: 7 }, true],
    ['no object at all', 'text', true],
  ])('accepts %s every time', (_name, payload, accepted) => {
    const journal = new GatewayJournal();
    expect(journal.accept(payload)).toBe(accepted);
    expect(journal.accept(payload)).toBe(accepted);
  });

  it.each([
    ['a lower value', 'a', 3, { a: 5 }],
    ['the same value', 'a', 5, { a: 5 }],
    ['a higher value', 'a', 9, { a: 9 }],
    ['a trimmed scope', '  a ', 9, { a: 9 }],
    ['a blank scope', '  ', 9, { a: 5 }],
    ['a fraction', 'a', 6.5, { a: 5 }],
    ['a negative value', 'b', -1, { a: 5 }],
    ['zero on a new scope', 'b', 0, { a: 5, b: 0 }],
    ['an unsafe integer', 'b', 2 ** 60, { a: 5 }],
  ])('advance with %s', (_name, scope, value, after) => {
    const journal = new GatewayJournal();
    journal.advance('a', 5);
    journal.advance(scope, value);
    expect(journal.snapshot()).toEqual(after);
  });

  it('replacing keeps only valid cursors under trimmed names', () => {
    const journal = new GatewayJournal();
    journal.advance('old', 4);
    journal.replace({ ' a ': 3, b: -1, c: '4', d: 0 });
    expect(journal.snapshot()).toEqual({ a: 3, d: 0 });
  });
});

describe('recovery state', () => {
  it.each([
    [true, 'sess', 'tok', true],
    [false, 'sess', 'tok', false],
    [true, '', 'tok', false],
    [true, 'sess', '', false],
  ])('resume supported %s, session "%s", token "%s": resumes %s', (supported, session, token, expected) => {
    const recovery = new GatewayRecovery(true);
    recovery.sessionId = session;
    recovery.resumeToken = token;
    expect(recovery.canResume(supported)).toBe(expected);
  });

  it('names the journal capabilities only with replay on', () => {
    expect(new GatewayRecovery(true).capabilities()).toEqual(['legacy_payload_compat', 'realtime_journal_v1', 'realtime_journal_replay_v1']);
    expect(new GatewayRecovery(false).capabilities()).toEqual(['legacy_payload_compat']);
  });

  it('only raises the sequence, from safe non-negative integers', () => {
    const recovery = new GatewayRecovery(true);
    for (const s of [4, 2, -1, 3.5, '9', null, 7]) recovery.observeSequence(s);
    expect(recovery.lastSequence).toBe(7);
  });
});
