// Lazily loaded pages whose chunk may fail to arrive (the network dropped, or a new release
// replaced the files). Such a failure is told apart from a page that crashed while rendering.

import { createElement, lazy, useState, type ComponentType } from 'react';
import { needTexts, type TextPart } from '../i18n';

export class PageLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : 'page chunk failed to load');
    this.name = 'PageLoadError';
  }
}

type PageModule<P> = Promise<{ default: ComponentType<P> }>;

function loadPage<P>(load: () => PageModule<P>, texts: readonly TextPart[]): PageModule<P> {
  return Promise.all([load(), needTexts(texts)])
    .then(([page]) => page)
    .catch((error: unknown) => Promise.reject(new PageLoadError(error)));
}

/**
 * A page loaded with the dictionary parts it shows (the signed-in client's texts unless told
 * otherwise), both at once, so it never renders before its texts are there.
 */
export function lazyPage<P>(load: () => PageModule<P>, texts: readonly TextPart[] = ['app']) {
  return lazy(() => loadPage(load, texts));
}

export interface PreloadablePage<P> {
  Page: ComponentType<P>;
  /** Loads the page and its texts ahead of its first render; settles either way. */
  preload(): Promise<void>;
}

/**
 * A lazily loaded page that can also be loaded before the first render, for a page the address
 * opens at once: preloaded, it renders in the same pass as the rest, never behind a fallback.
 */
export function preloadablePage<P extends object>(load: () => PageModule<P>, texts: readonly TextPart[] = ['app']): PreloadablePage<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: PageModule<P> | null = null;
  const start = (): PageModule<P> => {
    pending ??= loadPage(load, texts).then(
      (page) => {
        loaded = page.default;
        return page;
      },
      (error: unknown) => {
        // A failed load is tried again by the next render or preload.
        pending = null;
        return Promise.reject(error);
      },
    );
    return pending;
  };
  const Lazy = lazy(start) as unknown as ComponentType<P>;
  function Page(props: P) {
    // Chosen once per mount: going from the lazy stand-in to the loaded page would remount it.
    const [Shown] = useState<ComponentType<P>>(() => loaded ?? Lazy);
    return createElement(Shown, props);
  }
  return { Page, preload: () => start().then(() => undefined, () => undefined) };
}
