// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import type { Message } from '../../core/records/message';
import type { HeaderApi } from './headerCalls';
import type { ReadersSummary } from './readers';
import { CHANNEL_READ_EVENT, READERS_BATCH_DELAY_MS, useReadReceipts } from './useReadReceipts';

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  view = renderInto(undefined, { attach: false });
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

const own = (i: number): Message => ({ id: `m${i}`, content: 'x', authorId: 'me', authorUsername: 'me', timestamp: new Date(Date.UTC(2026, 2, 10, 12, 0, i)).toISOString(), reactions: [] });
const readers = (n: number, count = n): ReadersSummary => ({
  available: true, count, limit: 6, truncated: count > n,
  readers: Array.from({ length: n }, (_, i) => ({ id: `r${i}`, username: `r${i}`, readAt: '2026-03-10T13:00:00.000Z' })),
});

function setup(answer: (ids: readonly string[]) => Record<string, ReadersSummary>) {
  const batches: string[][] = [];
  const api: HeaderApi = {
    pins: async () => [], setPinned: async () => undefined, search: async () => [], readers: async () => readers(0),
    readersBatch: async (_channel, ids) => {
      batches.push([...ids]);
      return answer(ids);
    },
  };
  let state!: ReturnType<typeof useReadReceipts>;
  function Harness({ list }: { list: Message[] }) {
    state = useReadReceipts({ channelId: 'c1', messages: list, currentUserId: 'me', usersById: new Map(), api });
    return null;
  }
  const render = (list: Message[]) => view.renderAsync(<Harness list={list} />);
  const wait = () => act(async () => vi.advanceTimersByTimeAsync(READERS_BATCH_DELAY_MS));
  const liveRead = (readerUserId: string) => act(async () => {
    window.dispatchEvent(new CustomEvent(CHANNEL_READ_EVENT, { detail: { channelId: 'c1', readerUserId, readerUsername: readerUserId, readAt: '2026-03-10T14:00:00.000Z' } }));
  });
  return { batches, render, wait, liveRead, state: () => state };
}

describe('read receipts', () => {
  it('asks for the last 50 own messages in one call 80 ms after they came, and later ones in the next', async () => {
    const list = Array.from({ length: 120 }, (_, i) => own(i));
    const s = setup((ids) => Object.fromEntries(ids.map((id) => [id, readers(0)])));
    await s.render(list);
    await act(async () => vi.advanceTimersByTimeAsync(READERS_BATCH_DELAY_MS - 1));
    expect(s.batches).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(s.batches.map((b) => b.length)).toEqual([50]);
    expect(s.batches[0]![0]).toBe('m70');
    await s.render([...list, own(120)]);
    await s.wait();
    expect(s.batches.map((b) => b.length)).toEqual([50, 1]);
  });

  it('a seventh reader of a summary listing six is read again from the service: 7 counted, 6 listed', async () => {
    const list = [own(1)];
    let answer = readers(6);
    const s = setup((ids) => Object.fromEntries(ids.map((id) => [id, answer])));
    await s.render(list);
    await s.wait();
    answer = readers(6, 7);
    await s.liveRead('r6');
    await s.wait();
    expect(s.batches).toEqual([['m1'], ['m1']]);
    expect(s.state().summaries.m1).toMatchObject({ count: 7, truncated: true });
    expect(s.state().summaries.m1!.readers).toHaveLength(6);
  });

  it('two reads told one right after the other both count', async () => {
    const list = [own(1)];
    const s = setup((ids) => Object.fromEntries(ids.map((id) => [id, readers(0)])));
    await s.render(list);
    await s.wait();
    await act(async () => {
      for (const reader of ['r1', 'r2']) {
        window.dispatchEvent(new CustomEvent(CHANNEL_READ_EVENT, { detail: { channelId: 'c1', readerUserId: reader, readAt: '2026-03-10T14:00:00.000Z' } }));
      }
    });
    expect(s.state().summaries.m1).toMatchObject({ count: 2, truncated: false });
    expect(s.state().summaries.m1!.readers.map((r) => r.id)).toEqual(['r1', 'r2']);
  });

  it('a listed reader reading again changes no count and asks nothing', async () => {
    const list = [own(1)];
    const s = setup((ids) => Object.fromEntries(ids.map((id) => [id, readers(2)])));
    await s.render(list);
    await s.wait();
    await s.liveRead('r1');
    await s.wait();
    expect(s.batches).toHaveLength(1);
    expect(s.state().summaries.m1).toMatchObject({ count: 2 });
    expect(s.state().summaries.m1!.readers.find((r) => r.id === 'r1')!.readAt).toBe('2026-03-10T14:00:00.000Z');
  });
});
