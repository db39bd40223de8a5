// What browser specs need of the fake service: the shared one started by the global setup, a
// private one per test, the core harness page, and a stand-in for the desktop shell whose secret
// store lives in the test (so it survives page reloads, as the real one does).

import { test as base, type Page } from '@playwright/test';
import { startFakeService, type FakeService } from '../../fake-service';
import { FakeControl } from '../../fake-service/control/client';

export const sharedPort = Number(process.env.QUORVALE_E2E_PORT);
/** The origin the test build talks to in desktop mode, and where the shared service listens. */
export const serviceOrigin = `http://127.0.0.1:${sharedPort}`;
/** Another origin of the same shared service, for pages that play the desktop app. */
export const desktopPageOrigin = `http://localhost:${sharedPort}`;
/**
 * The shared service's controls: the same typed client the desktop tests use, with `gateway`,
 * `voice` and `whiteboard` for the controls of those areas.
 */
export const shared = new FakeControl(process.env.QUORVALE_E2E_CONTROL ?? '');

export const HARNESS = '/test/harness/core.html';

/** A unique address per call, so that tests sharing the service never meet each other's users. */
export function uniqueEmail(tag: string): string {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.test`;
}

export interface SimulatedShell {
  /** What the shell's secret store holds. */
  stored: string | null;
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
}

/** Makes the page a desktop-app page: the shell's bridge, with the token commands answered here. */
export async function simulateDesktopShell(page: Page, shell: SimulatedShell = { stored: null, calls: [] }): Promise<SimulatedShell> {
  await page.exposeFunction('__testShellInvoke', (cmd: string, args: Record<string, unknown>) => {
    shell.calls.push({ cmd, args });
    if (cmd === 'read_auth_token') return shell.stored;
    if (cmd === 'store_auth_token') shell.stored = String(args.token);
    else if (cmd === 'clear_auth_token') shell.stored = null;
    else if (cmd !== 'desktop_platform') throw new Error(`Command ${cmd} not found`);
    return cmd === 'desktop_platform' ? 'linux' : null;
  });
  await page.addInitScript(() => {
    const invoke = (window as unknown as { __testShellInvoke: (cmd: string, args: unknown) => Promise<unknown> }).__testShellInvoke;
    (window as unknown as { __QUORVALE_IPC__: unknown }).__QUORVALE_IPC__ = {
      label: 'main',
      invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args ?? {}),
      channel: () => ({ id: 0, close: () => undefined }),
    };
  });
  return shell;
}

export async function openHarness(page: Page, origin: string): Promise<void> {
  await page.goto(`${origin}${HARNESS}`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
}

/** Everything the page keeps in web storage, keys and values, as one text. */
export function webStorage(page: Page): Promise<string> {
  return page.evaluate(() => {
    const dump = (s: Storage) => Array.from({ length: s.length }, (_, i) => `${s.key(i)}=${s.getItem(s.key(i) ?? '')}`);
    return JSON.stringify([...dump(localStorage), ...dump(sessionStorage)]);
  });
}

/** A fake service of the test's own, serving the same build, stopped when the test ends. */
export const test = base.extend<{ ownService: FakeService }>({
  ownService: async ({}, use) => {
    const options = process.env.QUORVALE_E2E_CLIENT_DIR ? { clientDir: process.env.QUORVALE_E2E_CLIENT_DIR } : {};
    const service = await startFakeService({ ...options, corsOrigins: [desktopPageOrigin] });
    await use(service);
    await service.stop();
  },
});

export { expect } from '@playwright/test';
