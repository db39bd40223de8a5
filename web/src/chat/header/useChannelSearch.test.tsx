// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import type { Message } from '../../core/records/message';
import type { HeaderApi } from './headerCalls';
import { SEARCH_DELAY_MS, useChannelSearch } from './useChannelSearch';

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  view = renderInto(undefined, { attach: false });
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

const msg = (id: string): Message => ({ id, content: id, authorId: 'bob', authorUsername: 'bob', timestamp: '2026-03-10T12:00:00.000Z', reactions: [] });

interface Asked { query: string; signal: AbortSignal; answer: (found: Message[]) => void; fail: () => void }

async function setup(local: Message[]) {
  const asked: Asked[] = [];
  const api: HeaderApi = {
    pins: async () => [], setPinned: async () => undefined, readers: async () => { throw new Error('unused'); }, readersBatch: async () => ({}),
    search: (_channel, query, signal) => new Promise((answer, reject) => asked.push({ query, signal: signal!, answer, fail: () => reject(new Error('down')) })),
  };
  let search!: ReturnType<typeof useChannelSearch>;
  function Harness() {
    search = useChannelSearch('c1', api, async () => local);
    return null;
  }
  await view.renderAsync(<Harness />);
  await act(async () => search.setOpen(true));
  const type = (query: string) => act(async () => search.setQuery(query));
  const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
  return { asked, type, wait, search: () => search };
}

describe('search in a channel', () => {
  it('sends one search 400 ms after the last of three quick keystrokes', async () => {
    const s = await setup([]);
    for (const q of ['n', 'ne', 'nee']) {
      await s.type(q);
      await s.wait(150);
    }
    await s.wait(SEARCH_DELAY_MS - 151);
    expect(s.asked).toEqual([]);
    await s.wait(1);
    expect(s.asked.map((a) => a.query)).toEqual(['nee']);
  });

  it('aborts an outdated request; its late answer changes nothing, the newest one does', async () => {
    const s = await setup([]);
    await s.type('needle');
    await s.wait(SEARCH_DELAY_MS);
    await s.type('needles');
    expect(s.asked[0]!.signal.aborted).toBe(true);
    await s.wait(SEARCH_DELAY_MS);
    await act(async () => s.asked[0]!.answer([msg('old')]));
    expect(s.search().results).toEqual([]);
    expect(s.search().loading).toBe(true);
    await act(async () => s.asked[1]!.answer([msg('new')]));
    expect(s.search().results.map((m) => m.id)).toEqual(['new']);
    expect(s.search().loading).toBe(false);
  });

  it('shows the loaded matches first and keeps them when the service fails; clearing the query clears them', async () => {
    const s = await setup([msg('local')]);
    await s.type('loc');
    await s.wait(SEARCH_DELAY_MS);
    expect(s.search().results.map((m) => m.id)).toEqual(['local']);
    await act(async () => s.asked[0]!.fail());
    expect(s.search().results.map((m) => m.id)).toEqual(['local']);
    await s.type('');
    expect(s.search().results).toEqual([]);
    expect(s.search().query).toBe('');
  });
});
