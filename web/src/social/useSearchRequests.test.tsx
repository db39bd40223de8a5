// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import type { FoundMessage, GlobalSearchResult } from './globalSearch';
import { MESSAGES_DELAY_MS, PANEL_DELAYS, PEOPLE_DELAY_MS, useSearchRequests, type SearchAnswers, type SearchDelays, type SearchRequests } from './useSearchRequests';

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  view = renderInto();
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

interface Asked<T> { kind: 'people' | 'messages'; q: string; signal: AbortSignal; answer: (value: T) => void; fail: () => void }

function Harness({ query, requests, delays, sink }: { query: string | null; requests: SearchRequests; delays?: SearchDelays | undefined; sink: (a: SearchAnswers) => void }) {
  sink(useSearchRequests(query, requests, delays));
  return null;
}

function setup(delays?: SearchDelays) {
  const asked: Array<Asked<never>> = [];
  const ask = (kind: 'people' | 'messages') => (q: string, signal: AbortSignal) =>
    new Promise<never>((answer, fail) => asked.push({ kind, q, signal, answer: answer as (v: never) => void, fail: () => fail(new Error('failed')) }));
  // Stable, as the panel's default is: a new object each render would start the questions again.
  const requests: SearchRequests = { people: ask('people'), messages: ask('messages') };
  let answers!: SearchAnswers;
  const show = (query: string | null) => act(async () => view.render(<Harness query={query} requests={requests} delays={delays} sink={(a) => (answers = a)} />));
  const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
  const reply = (index: number, value: GlobalSearchResult | FoundMessage[]) => act(async () => (asked[index]!.answer as (v: unknown) => void)(value));
  return { asked, show, wait, reply, answers: () => answers };
}

const people = (id: string): GlobalSearchResult => ({ users: [{ id, username: id, nickname: '', status: '', online: true }], servers: [] });
const hit = (id: string): FoundMessage[] => [{ scope: 'channel', channelId: 'c1', message: { id, authorId: 'u', authorUsername: 'u', content: 'x', timestamp: '', reactions: [] } }];

describe('the search panel\'s questions', () => {
  it('asks for people after 240 ms and for messages after 380 ms, busy until both answer', async () => {
    const s = setup();
    await s.show('tent');
    expect(s.answers().busy).toBe(true);
    await s.wait(PEOPLE_DELAY_MS - 1);
    expect(s.asked).toEqual([]);
    await s.wait(1);
    expect(s.asked.map((a) => `${a.kind} ${a.q}`)).toEqual(['people tent']);
    await s.wait(MESSAGES_DELAY_MS - PEOPLE_DELAY_MS);
    expect(s.asked.map((a) => `${a.kind} ${a.q}`)).toEqual(['people tent', 'messages tent']);
    await s.reply(0, people('u1'));
    expect(s.answers()).toMatchObject({ busy: true, found: people('u1') });
    await s.reply(1, hit('m1'));
    expect(s.answers()).toMatchObject({ busy: false, hits: hit('m1') });
  });

  it.each([
    ['the panel\'s', PANEL_DELAYS],
    ['the phone\'s', { people: 240, messages: 420 }],
  ])('waits %s delays given to it: people, then messages, nothing earlier', async (_, delays) => {
    const s = setup(delays);
    await s.show('tent');
    await s.wait(delays.people - 1);
    expect(s.asked).toEqual([]);
    await s.wait(1);
    expect(s.asked.map((a) => a.kind)).toEqual(['people']);
    await s.wait(delays.messages - delays.people - 1);
    expect(s.asked.map((a) => a.kind)).toEqual(['people']);
    await s.wait(1);
    expect(s.asked.map((a) => a.kind)).toEqual(['people', 'messages']);
  });

  it('aborts the older questions on a change, and their late answers are never shown', async () => {
    const s = setup();
    await s.show('te');
    await s.wait(MESSAGES_DELAY_MS);
    await s.show('tent');
    expect(s.asked.map((a) => a.signal.aborted)).toEqual([true, true]);
    await s.reply(0, people('old'));
    await s.reply(1, hit('old'));
    expect(s.answers()).toMatchObject({ busy: true, hits: [], found: { users: [], servers: [] } });
    await s.wait(MESSAGES_DELAY_MS);
    await s.reply(2, people('new'));
    await s.reply(3, hit('new'));
    expect(s.answers()).toMatchObject({ busy: false, found: people('new'), hits: hit('new') });
  });

  it('a change before the delay sends nothing for the older text', async () => {
    const s = setup();
    await s.show('te');
    await s.wait(PEOPLE_DELAY_MS - 1);
    await s.show('ten');
    await s.wait(MESSAGES_DELAY_MS);
    expect(s.asked.map((a) => `${a.kind} ${a.q}`)).toEqual(['people ten', 'messages ten']);
  });

  it('clears what was found once the text is no longer ready, and aborts what is out', async () => {
    const s = setup();
    await s.show('tent');
    await s.wait(MESSAGES_DELAY_MS);
    await s.reply(0, people('u1'));
    await s.show(null);
    expect(s.asked[1]!.signal.aborted).toBe(true);
    expect(s.answers()).toEqual({ found: { users: [], servers: [] }, hits: [], busy: false });
  });

  it('a failed message search counts as nothing found', async () => {
    const s = setup();
    await s.show('tent');
    await s.wait(MESSAGES_DELAY_MS);
    await s.reply(0, people('u1'));
    await act(async () => s.asked[1]!.fail());
    expect(s.answers()).toMatchObject({ busy: false, hits: [], found: people('u1') });
  });
});
