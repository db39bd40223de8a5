import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLElement;
let root: Root | undefined;

function mount() {
  root = createRoot(container);
  act(() => {
    root!.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  });
}

function unmount() {
  act(() => root?.unmount());
  root = undefined;
}

function installBridge(answer: () => Promise<unknown>) {
  const invoke = vi.fn(answer);
  window.__QUORVALE_IPC__ = { label: 'main', invoke, channel: () => ({ id: 1, close: () => undefined }) };
  return invoke;
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  unmount();
  container.remove();
  vi.useRealTimers();
  delete window.__QUORVALE_IPC__;
});

describe('App in the desktop shell', () => {
  it('closes the splash window 450 ms after the first render, once', async () => {
    const invoke = installBridge(async () => null);
    mount();
    expect(container.textContent).toBe('Quorvale');

    await vi.advanceTimersByTimeAsync(449);
    expect(invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledExactlyOnceWith('close_splashscreen', {});

    await vi.advanceTimersByTimeAsync(5000);
    expect(invoke).toHaveBeenCalledOnce();
  });

  it('ignores a refused close', async () => {
    const invoke = installBridge(() => Promise.reject('Window not found'));
    mount();
    // An unhandled rejection here would fail the run.
    await vi.advanceTimersByTimeAsync(450);
    expect(invoke).toHaveBeenCalledOnce();
  });

  it('does not close the splash window for a page that is gone before the delay', async () => {
    const invoke = installBridge(async () => null);
    mount();
    unmount();
    await vi.advanceTimersByTimeAsync(1000);
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('App in a browser', () => {
  it('renders the name and schedules no shell call', async () => {
    mount();
    expect(container.querySelector('h1')?.textContent).toBe('Quorvale');
    expect(vi.getTimerCount()).toBe(0);
  });
});
