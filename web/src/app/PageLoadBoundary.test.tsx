import { act, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { chooseLanguage } from '../i18n';
import { lazyPage } from './lazyPage';
import { PageLoadBoundary } from './PageLoadBoundary';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLElement;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
  chooseLanguage('en');
  // React reports caught errors on the console; the test reads the screen instead.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => container.remove());

function Crashing(): never {
  throw new TypeError('cannot read properties of undefined');
}

const Missing = lazyPage<object>(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module')));

it.each([
  ['a page that crashes while rendering', <Crashing />, 'crash', 'Something went wrong'],
  ['a page whose chunk cannot be loaded', <Missing />, 'load', 'Could not reach the server. Check your connection and try again.'],
])('%s gets its own text', async (_name, child, failure, text) => {
  const root = createRoot(container);
  await act(async () => {
    root.render(
      <PageLoadBoundary>
        <Suspense fallback={null}>{child}</Suspense>
      </PageLoadBoundary>,
    );
  });
  const screen = container.querySelector('[data-screen="unavailable"]');
  expect(screen?.getAttribute('data-failure')).toBe(failure);
  expect(screen?.textContent).toContain(text);
  act(() => root.unmount());
});
