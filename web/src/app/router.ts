// The root's own small path router: the history API and a counter that makes the root read the
// location again. Pages get callbacks from the root rather than a routing library.

import { useEffect, useState } from 'react';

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

/** A counter bumped by every navigation and `popstate`, so the component re-reads the location. */
export function useRouteTick(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const bump = () => setTick((t) => t + 1);
    listeners.add(bump);
    window.addEventListener('popstate', bump);
    return () => {
      listeners.delete(bump);
      window.removeEventListener('popstate', bump);
    };
  }, []);
  return tick;
}

/** Re-renders the subscribers without moving, e.g. after the address was replaced in place. */
export function refreshRoute(): void {
  notify();
}
