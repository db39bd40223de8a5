// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import type { Message } from '../core/records/message';
import { SEARCH_DELAY_MS, useDmSearch } from './useDmSearch';

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  view = renderInto();
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

const msg = (id: string, content: string): Message => ({ id, content, authorId: 'bob', authorUsername: 'bob', timestamp: '2026-03-10T12:00:00.000Z', reactions: [] });

interface Asked { query: string; signal: AbortSignal; answer: (found: Message[]) => void }

function Harness({ remote, open, sink }: { remote: (q: string, s: AbortSignal) => Promise<Message[]>; open: boolean; sink: (s: ReturnType<typeof useDmSearch>) => void }) {
  sink(useDmSearch([msg('l1', 'local needle')], remote, open));
  return null;
}

async function setup() {
  const asked: Asked[] = [];
  let search!: ReturnType<typeof useDmSearch>;
  const remote = (query: string, signal: AbortSignal) => new Promise<Message[]>((answer) => asked.push({ query, signal, answer }));
  const render = (open: boolean) => view.render(<Harness remote={remote} open={open} sink={(s) => (search = s)} />);
  await act(async () => render(true));
  const type = async (query: string) => {
    await act(async () => search.setQuery(query));
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
  };
  return { asked, type, close: () => act(async () => render(false)), results: () => search.results.map((m) => m.id) };
}

describe('the conversation search', () => {
  it('aborts the running service search when a newer query starts, and its late answer is dropped', async () => {
    const s = await setup();
    await s.type('needle');
    expect(s.results()).toEqual(['l1']);
    await s.type('needles');
    expect(s.asked.map((a) => [a.query, a.signal.aborted])).toEqual([['needle', true], ['needles', false]]);
    await act(async () => s.asked[1]!.answer([msg('r2', 'needles')]));
    await act(async () => s.asked[0]!.answer([msg('r1', 'needle')]));
    expect(s.results()).toEqual(['r2']);
  });

  it('aborts the running search when the panel closes', async () => {
    const s = await setup();
    await s.type('needle');
    await s.close();
    expect(s.asked[0]!.signal.aborted).toBe(true);
    expect(s.results()).toEqual([]);
  });
});
