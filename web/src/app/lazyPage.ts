// Lazily loaded pages whose chunk may fail to arrive (the network dropped, or a new release
// replaced the files). Such a failure is told apart from a page that crashed while rendering.

import { lazy, type ComponentType } from 'react';
import { needTexts, type TextPart } from '../i18n';

export class PageLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : 'page chunk failed to load');
    this.name = 'PageLoadError';
  }
}

/**
 * A page loaded with the dictionary parts it shows (the signed-in client's texts unless told
 * otherwise), both at once, so it never renders before its texts are there.
 */
export function lazyPage<P>(load: () => Promise<{ default: ComponentType<P> }>, texts: readonly TextPart[] = ['app']) {
  return lazy(() => Promise.all([load(), needTexts(texts)])
    .then(([page]) => page)
    .catch((error: unknown) => Promise.reject(new PageLoadError(error))));
}
