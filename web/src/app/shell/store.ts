// The shell's state lives in one object that views subscribe to; every change replaces it whole.
// Handlers that run outside React (gateway events, timers) read the latest value with `get`.

import { useRef, useSyncExternalStore } from 'react';

export interface Store<T> {
  get(): T;
  update(change: (current: T) => T): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    update(change) {
      const next = change(value);
      if (next === value) return;
      value = next;
      for (const listener of Array.from(listeners)) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/**
 * The state without the named fields: a view that re-renders only when something else changes.
 * The shell frame leaves out what the views below it read for themselves (the open channel's
 * messages), so a live message does not re-render the sidebars around the timeline.
 */
export function useStoreWithout<T extends object, K extends keyof T>(store: Store<T>, omitted: readonly K[]): Omit<T, K> {
  const last = useRef<{ full: T; view: Omit<T, K> } | null>(null);
  const snapshot = () => {
    const full = store.get();
    const seen = last.current;
    if (seen && (seen.full === full || sameExcept(seen.full, full, omitted))) {
      seen.full = full;
      return seen.view;
    }
    last.current = { full, view: full };
    return full;
  };
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}

function sameExcept<T extends object>(a: T, b: T, omitted: readonly (keyof T)[]): boolean {
  for (const key of Object.keys(b) as (keyof T)[]) {
    if (a[key] !== b[key] && !omitted.includes(key)) return false;
  }
  return Object.keys(a).length === Object.keys(b).length;
}
