// Whether a media query matches now, following its changes.

import { useSyncExternalStore } from 'react';

export function useMediaQuery(query: string): boolean {
  const list = typeof window.matchMedia === 'function' ? window.matchMedia(query) : null;
  return useSyncExternalStore(
    (listener) => {
      list?.addEventListener('change', listener);
      return () => list?.removeEventListener('change', listener);
    },
    () => list?.matches ?? false,
    () => false,
  );
}
