import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from './shell';
import { closeUpdate, checkForUpdate, downloadAndInstall, toFoundUpdate, toUpdateProgress, type UpdateProgress } from './updater';
import { restartApp } from './process';

// The bridge as the shell injects it, with channels the test can send on.
function installBridge(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const open = new Map<number, (message: unknown) => void>();
  let next = 1;
  const invoke = vi.fn(answer);
  const bridge: ShellBridge = {
    label: 'main',
    invoke: (cmd, args) => invoke(cmd, args ?? {}),
    channel(onMessage) {
      const id = next++;
      open.set(id, onMessage);
      return { id, close: () => open.delete(id) };
    },
  };
  window.__QUORVALE_IPC__ = bridge;
  return { invoke, open };
}

afterEach(() => {
  delete window.__QUORVALE_IPC__;
});

describe('the updater\'s answers', () => {
  it.each([
    { name: 'a full answer', answer: { rid: 3, version: '0.2.0', currentVersion: '0.1.4', body: 'Notes\nmore', date: '2025-06-01T12:00:00Z' },
      expected: { rid: 3, version: '0.2.0', currentVersion: '0.1.4', body: 'Notes\nmore', date: '2025-06-01T12:00:00Z' } },
    { name: 'null notes and date left out', answer: { rid: 3, version: '0.2.0', currentVersion: '0.1.4', body: null, date: null },
      expected: { rid: 3, version: '0.2.0', currentVersion: '0.1.4' } },
    { name: 'nothing newer', answer: null, expected: null },
    { name: 'no resource id', answer: { version: '0.2.0' }, expected: null },
    { name: 'no version', answer: { rid: 3, version: '' }, expected: null },
  ])('$name', ({ answer, expected }) => {
    expect(toFoundUpdate(answer)).toEqual(expected);
  });

  it.each([
    { message: { event: 'Started', data: { contentLength: 42 } }, expected: { event: 'Started', contentLength: 42 } },
    { message: { event: 'Started', data: {} }, expected: { event: 'Started' } },
    { message: { event: 'Started' }, expected: { event: 'Started' } },
    { message: { event: 'Progress', data: { chunkLength: 16384 } }, expected: { event: 'Progress', chunkLength: 16384 } },
    { message: { event: 'Progress', data: { chunkLength: -1 } }, expected: null },
    { message: { event: 'Finished' }, expected: { event: 'Finished' } },
    { message: { event: 'Paused' }, expected: null },
    { message: 'Finished', expected: null },
  ])('progress message $message', ({ message, expected }) => {
    expect(toUpdateProgress(message)).toEqual(expected);
  });
});

describe('the shell calls', () => {
  it('check, release and restart name the update by its resource id', async () => {
    const { invoke } = installBridge(async (cmd) => (cmd === 'plugin:updater|check' ? { rid: 9, version: '0.2.0', currentVersion: '0.1.4' } : null));
    const update = await checkForUpdate();
    expect(update).toEqual({ rid: 9, version: '0.2.0', currentVersion: '0.1.4' });
    await closeUpdate(update!);
    await restartApp();
    expect(invoke.mock.calls).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:resources|close', { rid: 9 }],
      ['plugin:process|restart', {}],
    ]);
  });

  it('passes a channel for the progress and closes it when the install ends either way', async () => {
    let finish!: (error?: string) => void;
    const { invoke, open } = installBridge(
      (cmd) => new Promise((resolve, reject) => {
        expect(cmd).toBe('plugin:updater|download_and_install');
        finish = (error) => (error ? reject(error) : resolve(null));
      }),
    );
    const seen: UpdateProgress[] = [];
    const update = { rid: 9, version: '0.2.0', currentVersion: '0.1.4' };

    const done = downloadAndInstall(update, (p) => seen.push(p));
    const [[, args]] = invoke.mock.calls as [[string, { rid: number; onEvent: { id: number } }]];
    expect(args.rid).toBe(9);
    const send = open.get(args.onEvent.id)!;
    send({ event: 'Started', data: { contentLength: 10 } });
    send({ event: 'Progress', data: { chunkLength: 10 } });
    send({ event: 'Nonsense' });
    send({ event: 'Finished' });
    finish();
    await done;
    expect(seen).toEqual([{ event: 'Started', contentLength: 10 }, { event: 'Progress', chunkLength: 10 }, { event: 'Finished' }]);
    expect(open.size).toBe(0);

    const failed = downloadAndInstall(update, () => undefined);
    finish('The update was refused: the file does not match its signature');
    await expect(failed).rejects.toThrow(new Error('The update was refused: the file does not match its signature'));
    expect(open.size).toBe(0);
  });
});
