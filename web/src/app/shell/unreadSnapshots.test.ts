import { describe, expect, it } from 'vitest';
import { normaliseUser } from '../../core/records/user';
import { initialShellState, type ShellState } from './state';
import { createStore } from './store';
import { mergeUnreadSnapshot, rereadUnreads } from './unreadSnapshots';

const ME = normaliseUser({ id: 'me', username: 'me' });

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('unread re-reads', () => {
  it('merge: untouched entries follow the snapshot, touched ones keep the current value', () => {
    const touched = new Set(['b', 'c']);
    expect(mergeUnreadSnapshot({ a: 1, b: 5 }, { a: 2, b: 4, c: 7, d: 1 }, (id) => touched.has(id))).toEqual({ a: 2, b: 5, d: 1 });
  });

  it('an answer counted before a live increment does not take the increment back', async () => {
    const store = createStore<ShellState>({ ...initialShellState(ME), channelUnreads: { c1: 1 } });
    const answer = deferred<Record<string, number>>();
    const done = rereadUnreads(store, 'channelUnreads', () => answer.promise);
    store.update((s) => ({ ...s, channelUnreads: { ...s.channelUnreads, c1: 2 } }));
    answer.resolve({ c1: 1, c2: 3 });
    await done;
    expect(store.get().channelUnreads).toEqual({ c1: 2, c2: 3 });
  });

  it('a channel read while the answer was on its way stays read', async () => {
    const store = createStore<ShellState>({ ...initialShellState(ME), dmUnreads: { bob: 2 } });
    const answer = deferred<Record<string, number>>();
    const done = rereadUnreads(store, 'dmUnreads', () => answer.promise);
    store.update((s) => ({ ...s, dmUnreads: {} }));
    answer.resolve({ bob: 2 });
    await done;
    expect(store.get().dmUnreads).toEqual({});
  });

  it('without live changes the answer replaces the map, and a later answer is not held back by an earlier one', async () => {
    const store = createStore<ShellState>({ ...initialShellState(ME), channelUnreads: { c1: 9, gone: 1 } });
    const first = deferred<Record<string, number>>();
    const second = deferred<Record<string, number>>();
    const a = rereadUnreads(store, 'channelUnreads', () => first.promise);
    const b = rereadUnreads(store, 'channelUnreads', () => second.promise);
    first.resolve({ c1: 4 });
    await a;
    expect(store.get().channelUnreads).toEqual({ c1: 4 });
    second.resolve({ c1: 5 });
    await b;
    expect(store.get().channelUnreads).toEqual({ c1: 5 });
  });
});
