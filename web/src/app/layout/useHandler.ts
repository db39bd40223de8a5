// A callback that keeps one identity for the component's life but always runs the latest
// render's function: the shell hands these to memoised sidebars, which a fresh closure on every
// shell render would otherwise re-render for nothing.

import { useCallback, useLayoutEffect, useRef } from 'react';

export function useHandler<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}
