import { afterEach, describe, expect, it, vi } from 'vitest';
import { relaunchApp } from './relaunch';

afterEach(() => {
  delete window.__QUORVALE_IPC__;
});

function page() {
  const reload = vi.fn();
  vi.stubGlobal('location', { protocol: 'http:', origin: 'http://127.0.0.1', href: 'http://127.0.0.1/', reload });
  return reload;
}

describe('relaunchApp', () => {
  it.each([
    ['desktop: the shell restarts the process', async () => null, ['plugin:process|restart'], false],
    ['desktop: a refused restart falls back to a reload', async () => Promise.reject('cannot restart'), ['plugin:process|restart'], true],
  ])('%s', async (_, answer, calls, reloads) => {
    const reload = page();
    const invoke = vi.fn((_cmd: string) => answer());
    window.__QUORVALE_IPC__ = { label: 'main', invoke, channel: () => ({ id: 1, close() {} }) };
    await relaunchApp();
    expect(invoke.mock.calls.map(([cmd]) => cmd)).toEqual(calls);
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });

  it('browser: reloads the page', async () => {
    const reload = page();
    await relaunchApp();
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
