// Lazily loaded pages whose chunk may fail to arrive (the network dropped, or a new release
// replaced the files). Such a failure is told apart from a page that crashed while rendering.

import { lazy, type ComponentType } from 'react';

export class PageLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : 'page chunk failed to load');
    this.name = 'PageLoadError';
  }
}

export function lazyPage<P>(load: () => Promise<{ default: ComponentType<P> }>) {
  return lazy(() => load().catch((error: unknown) => Promise.reject(new PageLoadError(error))));
}
