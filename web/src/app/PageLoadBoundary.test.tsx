import { Suspense } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { chooseLanguage } from '../i18n';
import { lazyPage } from './lazyPage';
import { PageLoadBoundary } from './PageLoadBoundary';

beforeEach(() => {
  chooseLanguage('en');
  // React reports caught errors on the console; the test reads the screen instead.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(unmountRendered);

function Crashing(): never {
  throw new TypeError('cannot read properties of undefined');
}

const Missing = lazyPage<object>(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module')));

it.each([
  ['a page that crashes while rendering', <Crashing />, 'crash', 'Something went wrong'],
  ['a page whose chunk cannot be loaded', <Missing />, 'load', 'Could not reach the server. Check your connection and try again.'],
])('%s gets its own text', async (_name, child, failure, text) => {
  const { container, renderAsync } = renderInto();
  await renderAsync(
    <PageLoadBoundary>
      <Suspense fallback={null}>{child}</Suspense>
    </PageLoadBoundary>,
  );
  const screen = container.querySelector('[data-screen="unavailable"]');
  expect(screen?.getAttribute('data-failure')).toBe(failure);
  expect(screen?.textContent).toContain(text);
});
