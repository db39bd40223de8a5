import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from './shell';

type Shell = typeof import('./shell');

// Each test gets a fresh module so the cached platform answer of one test cannot leak into another.
async function loadShell(): Promise<Shell> {
  vi.resetModules();
  return import('./shell');
}

const channels = new Map<number, (message: unknown) => void>();

function installBridge(answer: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const invoke = vi.fn(answer);
  let next = 1;
  const bridge: ShellBridge = {
    label: 'main',
    invoke,
    channel(onMessage) {
      const id = next++;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id) };
    },
  };
  window.__QUORVALE_IPC__ = bridge;
  return invoke;
}

beforeEach(() => {
  delete window.__QUORVALE_IPC__;
});

afterEach(() => {
  delete window.__QUORVALE_IPC__;
});

describe('outside the desktop shell', () => {
  it('reports no shell and rejects every call with a plain error', async () => {
    const shell = await loadShell();
    expect(shell.isDesktopShell()).toBe(false);
    await expect(shell.invoke('desktop_platform')).rejects.toThrow(
      new Error('desktop shell unavailable'),
    );
    await expect(shell.closeSplashscreen()).rejects.toThrow('desktop shell unavailable');
    await expect(shell.desktopPlatform()).rejects.toThrow('desktop shell unavailable');
  });

  it('sees a bridge that the shell injects after the module was loaded', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => 'linux');
    expect(shell.isDesktopShell()).toBe(true);
    await expect(shell.desktopPlatform()).resolves.toBe('linux');
    expect(invoke).toHaveBeenCalledOnce();
  });
});

describe('invoke', () => {
  const bytes = new Uint8Array([0, 1, 254, 255]).buffer;

  it.each([
    ['no value', null],
    ['a JSON value', { index: 0, name: 'DP-1', scaleFactor: 1.5 }],
    ['raw bytes', bytes],
  ])('resolves with the answer unchanged: %s', async (_case, answer) => {
    const shell = await loadShell();
    const invoke = installBridge(async () => answer);
    await expect(shell.invoke('some_command', { monitorIndex: 1 })).resolves.toBe(answer);
    expect(invoke).toHaveBeenCalledWith('some_command', { monitorIndex: 1 });
  });

  it('always hands the shell an argument object', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => null);
    await shell.invoke('close_splashscreen');
    expect(invoke).toHaveBeenCalledWith('close_splashscreen', {});
  });

  it.each([
    ['a string', 'Command open_anotation not found', 'Command open_anotation not found'],
    ['an Error', new Error('Invalid annotation owner'), 'Invalid annotation owner'],
    ['something else', 42, '42'],
  ])('rejects with an Error carrying the shell text when the shell rejects with %s', async (
    _case,
    reason,
    message,
  ) => {
    const shell = await loadShell();
    installBridge(() => Promise.reject(reason));
    const failure = await shell.invoke('open_annotation').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });
});

describe('desktopPlatform', () => {
  it.each([
    ['linux', 'linux'],
    ['macos', 'macos'],
    ['windows', 'windows'],
    ['freebsd', 'unknown'],
    ['Linux', 'unknown'],
    [null, 'unknown'],
  ])('maps the answer %j to %s', async (answer, platform) => {
    const shell = await loadShell();
    installBridge(async () => answer);
    await expect(shell.desktopPlatform()).resolves.toBe(platform);
  });

  it('asks the shell once however often it is called', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => 'linux');
    const answers = await Promise.all([shell.desktopPlatform(), shell.desktopPlatform()]);
    await shell.desktopPlatform();
    expect(answers).toEqual(['linux', 'linux']);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('desktop_platform', {});
  });

  it('asks again after a failed call instead of keeping the failure', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => 'linux');
    invoke.mockRejectedValueOnce('bridge not ready');
    await expect(shell.desktopPlatform()).rejects.toThrow('bridge not ready');
    await expect(shell.desktopPlatform()).resolves.toBe('linux');
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

describe('closeSplashscreen', () => {
  it('sends close_splashscreen and passes the refusal text through', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => null);
    await expect(shell.closeSplashscreen()).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith('close_splashscreen', {});

    invoke.mockRejectedValueOnce('Window not found');
    await expect(shell.closeSplashscreen()).rejects.toThrow('Window not found');
  });
});

describe('events', () => {
  it('delivers what arrives on the listener channel and stops on unlisten', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async (cmd) => (cmd === 'plugin:event|listen' ? 7 : null));
    const seen: unknown[] = [];
    const stop = await shell.listen<{ strokes: number }>('screen-annotation-state', (e) => seen.push(e.payload));
    const listenArgs = invoke.mock.calls[0]?.[1];
    const channel = listenArgs?.handler as { id: number };
    channels.get(channel.id)?.({ event: 'screen-annotation-state', id: 7, payload: { strokes: 2 } });
    expect(seen).toEqual([{ strokes: 2 }]);

    stop();
    expect(channels.has(channel.id)).toBe(false);
    expect(invoke).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'screen-annotation-state', eventId: 7 });
  });

  it('closes the channel when the shell refuses to listen', async () => {
    const shell = await loadShell();
    installBridge(async () => Promise.reject('event.listen not allowed on window "x"'));
    await expect(shell.listen('a', () => undefined)).rejects.toThrow('event.listen not allowed on window "x"');
    expect(channels.size).toBe(0);
  });

  it('sends to all windows or to one', async () => {
    const shell = await loadShell();
    const invoke = installBridge(async () => null);
    await shell.emit('screen-annotation-action', { type: 'ready' });
    await shell.emitTo('main', 'screen-annotation-action', 1);
    expect(invoke.mock.calls).toEqual([
      ['plugin:event|emit', { event: 'screen-annotation-action', payload: { type: 'ready' } }],
      ['plugin:event|emit_to', { target: 'main', event: 'screen-annotation-action', payload: 1 }],
    ]);
  });
});
