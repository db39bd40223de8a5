import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FoundUpdate, UpdateProgress } from '../core/updater';
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS, UpdateFlow, type UpdaterPort } from './updateFlow';

const MiB = 1_048_576;

let nextRid = 1;
const found = (version: string): FoundUpdate => ({ rid: nextRid++, version, currentVersion: '0.1.4' });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A stand-in for the shell's updater: each check takes the next answer given to `answer`, or
// finds nothing.
function fakeUpdater() {
  const answers: (() => Promise<FoundUpdate | null>)[] = [];
  const port = {
    check: vi.fn(() => (answers.shift() ?? (() => Promise.resolve(null)))()),
    downloadAndInstall: vi.fn<UpdaterPort['downloadAndInstall']>(async () => undefined),
    close: vi.fn(async (_: FoundUpdate) => undefined),
    restart: vi.fn(async () => undefined),
  };
  return {
    port,
    answer(...updates: (FoundUpdate | null | Error)[]) {
      for (const u of updates) answers.push(() => (u instanceof Error ? Promise.reject(u) : Promise.resolve(u)));
    },
    answerLater() {
      const d = deferred<FoundUpdate | null>();
      answers.push(() => d.promise);
      return d;
    },
    closed: () => port.close.mock.calls.map(([u]) => u.version),
  };
}

let visibility: DocumentVisibilityState = 'visible';
const settle = () => vi.advanceTimersByTimeAsync(0);

function startFlow(updater = fakeUpdater()) {
  const flow = new UpdateFlow(async () => updater.port);
  const stop = flow.start();
  return { flow, updater, stop };
}

// Offered through the first timed check.
async function offered(version: string) {
  const started = startFlow();
  started.updater.answer(found(version));
  await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
  expect(started.flow.snapshot()).toMatchObject({ phase: 'available', update: { version } });
  return started;
}

let stops: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  vi.useRealTimers();
});

describe('check schedule', () => {
  it('checks 3.5 s after start and every 900 s after that', async () => {
    const { updater, stop } = startFlow();
    stops.push(stop);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(updater.port.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(updater.port.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FIRST_CHECK_DELAY_MS - 1);
    expect(updater.port.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(updater.port.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(updater.port.check).toHaveBeenCalledTimes(3);
  });

  it.each([
    { trigger: 'focus', target: () => window, visible: true, checks: 1 },
    { trigger: 'online', target: () => window, visible: true, checks: 1 },
    { trigger: 'visibilitychange', target: () => document, visible: true, checks: 1 },
    { trigger: 'focus', target: () => window, visible: false, checks: 0 },
    { trigger: 'online', target: () => window, visible: false, checks: 0 },
    { trigger: 'visibilitychange', target: () => document, visible: false, checks: 0 },
  ])('$trigger while visible=$visible checks $checks time(s)', async ({ trigger, target, visible, checks }) => {
    const { updater, stop } = startFlow();
    stops.push(stop);
    visibility = visible ? 'visible' : 'hidden';
    target().dispatchEvent(new Event(trigger));
    await settle();
    expect(updater.port.check).toHaveBeenCalledTimes(checks);
  });

  it('stops checking once torn down', async () => {
    const { updater, stop } = startFlow();
    stop();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
    expect(updater.port.check).not.toHaveBeenCalled();
  });

  it('drops a trigger that comes while a check is in flight, and checks again after it, even after a failure', async () => {
    const { updater, stop } = startFlow();
    stops.push(stop);
    const first = updater.answerLater();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(10);
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('online'));
    await settle();
    expect(updater.port.check).toHaveBeenCalledTimes(1);

    first.reject(new Error('No update endpoint answered with a release manifest'));
    await settle();
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(updater.port.check).toHaveBeenCalledTimes(2);
  });

  it('runs no check while a version is offered', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
    expect(updater.port.check).toHaveBeenCalledTimes(1);
    expect(flow.snapshot().update?.version).toBe('0.1.5');
  });

  it('keeps a failed check silent', async () => {
    const { flow, updater, stop } = startFlow();
    stops.push(stop);
    updater.answer(new Error('Updates are disabled: no update signing key is configured'));
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(flow.snapshot()).toMatchObject({ phase: 'hidden', update: null, error: null });
  });
});

describe('a declined version', () => {
  it('is released and never offered again, while another version is', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    flow.decline();
    await settle();
    expect(flow.snapshot()).toMatchObject({ phase: 'hidden', update: null });
    expect(updater.closed()).toEqual(['0.1.5']);

    updater.answer(found('0.1.5'));
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(flow.snapshot().phase).toBe('hidden');
    expect(updater.closed()).toEqual(['0.1.5', '0.1.5']);

    updater.answer(found('0.1.6'));
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(flow.snapshot()).toMatchObject({ phase: 'available', update: { version: '0.1.6' } });
    expect(updater.port.check).toHaveBeenCalledTimes(3);
  });

  it('includes the one whose error view was closed', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    updater.port.downloadAndInstall.mockRejectedValueOnce(new Error('The update download failed: Connection refused'));
    await flow.accept();
    expect(flow.snapshot().phase).toBe('error');
    flow.decline();
    updater.answer(found('0.1.5'));
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(flow.snapshot().phase).toBe('hidden');
    expect(updater.closed()).toEqual(['0.1.5', '0.1.5']);
  });
});

describe('when the dialog goes away', () => {
  it('releases the offered update', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stop();
    flow.dispose();
    await settle();
    expect(updater.closed()).toEqual(['0.1.5']);
  });

  it('releases an update that a check finds after it', async () => {
    const { flow, updater, stop } = startFlow();
    const pending = updater.answerLater();
    window.dispatchEvent(new Event('focus'));
    await settle();
    stop();
    flow.dispose();
    pending.resolve(found('0.1.5'));
    await settle();
    expect(flow.snapshot().phase).toBe('hidden');
    expect(updater.closed()).toEqual(['0.1.5']);
  });
});

describe('download and install', () => {
  it('follows the progress messages, then restarts once installed', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    const install = deferred<void>();
    let send!: (p: UpdateProgress) => void;
    updater.port.downloadAndInstall.mockImplementationOnce((update, onProgress) => {
      expect(update.version).toBe('0.1.5');
      send = onProgress;
      return install.promise;
    });

    const accepted = flow.accept();
    await settle();
    expect(flow.snapshot()).toMatchObject({ phase: 'downloading', percent: 0, downloaded: 0 });
    send({ event: 'Started', contentLength: 12 * MiB });
    send({ event: 'Progress', chunkLength: 3 * MiB });
    expect(flow.snapshot()).toMatchObject({ phase: 'downloading', percent: 25, downloaded: 3 * MiB, total: 12 * MiB });
    send({ event: 'Progress', chunkLength: 9 * MiB });
    send({ event: 'Finished' });
    expect(flow.snapshot()).toMatchObject({ phase: 'installing', percent: 100 });
    expect(updater.port.restart).not.toHaveBeenCalled();

    install.resolve();
    await accepted;
    expect(updater.port.restart).toHaveBeenCalledTimes(1);
    expect(flow.snapshot().phase).toBe('installing');
  });

  it.each([
    { name: 'a download failure shows the updater\'s message', failAt: 'download', reason: new Error('The update was refused: the file does not match its signature'),
      error: 'The update was refused: the file does not match its signature' },
    { name: 'a failure without a message leaves the text to the dialog', failAt: 'download', reason: 'gone', error: null },
    { name: 'a failed restart is a failure too', failAt: 'restart', reason: new Error('cannot restart'), error: 'cannot restart' },
  ])('$name', async ({ failAt, reason, error }) => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    (failAt === 'download' ? updater.port.downloadAndInstall : updater.port.restart).mockRejectedValueOnce(reason);
    await flow.accept();
    expect(flow.snapshot()).toMatchObject({ phase: 'error', error, update: { version: '0.1.5' } });
    expect(updater.port.restart).toHaveBeenCalledTimes(failAt === 'restart' ? 1 : 0);
    expect(updater.closed()).toEqual([]);
  });

  it('downloads afresh on retry, from zero', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    updater.port.downloadAndInstall.mockImplementationOnce(async (_, onProgress) => {
      onProgress({ event: 'Started', contentLength: 100 });
      onProgress({ event: 'Progress', chunkLength: 60 });
      throw new Error('The update download failed: Connection closed');
    });
    await flow.accept();
    expect(flow.snapshot()).toMatchObject({ phase: 'error', percent: 60, downloaded: 60 });

    const retried = deferred<void>();
    updater.port.downloadAndInstall.mockImplementationOnce(() => retried.promise);
    const again = flow.accept();
    await settle();
    expect(flow.snapshot()).toMatchObject({ phase: 'downloading', percent: 0, downloaded: 0, error: null });
    expect(updater.port.downloadAndInstall).toHaveBeenCalledTimes(2);
    retried.resolve();
    await again;
    expect(updater.port.restart).toHaveBeenCalledTimes(1);
  });

  it('cannot be put off while it runs', async () => {
    const { flow, updater, stop } = await offered('0.1.5');
    stops.push(stop);
    updater.port.downloadAndInstall.mockImplementationOnce(() => new Promise(() => undefined));
    void flow.accept();
    await settle();
    flow.decline();
    expect(flow.snapshot().phase).toBe('downloading');
    expect(updater.closed()).toEqual([]);
  });
});
