import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import '../i18n';

// Desktop mode is fixed when the modules load, so the shell's bridge must be there first.
const invoke = vi.fn(async (cmd: string) => (cmd === 'desktop_platform' ? 'linux' : null));
window.__QUORVALE_IPC__ = { label: 'main', invoke, channel: () => ({ id: 1, close: () => undefined }) };
const { AppRoot } = await import('./AppRoot');

let view: Rendered;

function mount() {
  view = renderInto(<AppRoot />);
}

const closes = () => invoke.mock.calls.filter(([cmd]) => cmd === 'close_splashscreen');

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
});

afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

describe('AppRoot in the desktop shell', () => {
  it.each([
    ['signed out', () => Promise.resolve(new Response('{"error":"session expired"}', { status: 401 })), 0],
    ['signed in', () => Promise.resolve(new Response('{"id":"u1","email":"a@b.test"}', { status: 200 })), 0],
    // Both attempts fail, 300 ms apart, before the check is over.
    ['failed', () => Promise.reject(new TypeError('Failed to fetch')), 300],
  ] as const)('closes the splash window once, 450 ms after the session check (%s)', async (_name, answer, retryPause) => {
    const fetch = vi.fn(answer);
    vi.stubGlobal('fetch', fetch);
    mount();
    await act(() => vi.advanceTimersByTimeAsync(retryPause));
    expect(fetch).toHaveBeenCalledTimes(retryPause ? 2 : 1);

    await act(() => vi.advanceTimersByTimeAsync(449));
    expect(closes()).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(closes()).toEqual([['close_splashscreen', {}]]);

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(closes()).toHaveLength(1);
  });

  it('ignores a refused close', async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response('{}', { status: 401 }))));
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === 'close_splashscreen') throw 'Window not found';
      return null;
    });
    mount();
    // The session check is answered, then the delay passes; an unhandled rejection would fail the run.
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(closes()).toHaveLength(1);
  });

  it('does not close the splash window for a page that is gone before the delay', async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response('{}', { status: 401 }))));
    mount();
    await act(() => vi.advanceTimersByTimeAsync(100));
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(closes()).toHaveLength(0);
  });
});
