// An effect whose asynchronous work must stop touching state once the effect is over: the work is
// handed a check that turns false at clean-up.

import { useEffect, type DependencyList } from 'react';

export function useLiveEffect(work: (live: () => boolean) => void | (() => void), deps: DependencyList): void {
  useEffect(() => {
    let alive = true;
    const cleanup = work(() => alive);
    return () => {
      alive = false;
      cleanup?.();
    };
    // The caller names the dependencies, as with useEffect.
  }, deps);
}
