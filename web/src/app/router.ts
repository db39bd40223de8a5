// The root's own small path router: the history API and a snapshot of the address that components
// subscribe to. Pages get callbacks from the root rather than a routing library.

import { useSyncExternalStore } from 'react';

const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** Goes to `path` (which may carry a query and fragment); nothing happens when already there. */
export function navigate(path: string, replace = false): void {
  if (location.pathname === path && location.search === '' && location.hash === '') return;
  if (replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  notify();
}

/** Replaces the address without adding a history entry or re-rendering (the caller re-renders). */
export function replaceAddress(path: string): void {
  history.replaceState(history.state, '', path);
}

/** Re-renders the subscribers without moving, e.g. after the address was replaced in place. */
export function refreshRoute(): void {
  notify();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  window.addEventListener('popstate', listener);
  return () => {
    listeners.delete(listener);
    window.removeEventListener('popstate', listener);
  };
}

function snapshot(): string {
  return `${location.pathname}${location.search}${location.hash}`;
}

/** The address as one text; components re-render whenever a navigation or `popstate` changes it. */
export function useLocationSnapshot(): string {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
