// Helpers for the boot specs: what the root shows, and a desktop shell stand-in whose answers each
// test chooses (platform, stored token) and whose calls it can read with page-clock times.

import type { Page } from '@playwright/test';

export const HEX32 = '0123456789abcdef0123456789abcdef';

/** The pages and screens the root shows, in document order, e.g. "AppLayout+InstallPrompt". */
export function shown(page: Page): Promise<string> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>('[data-page], [data-screen]'))
      .map((e) => ({ e, name: e.dataset.page ?? e.dataset.screen }))
      // A page that names itself inside the root's own mark counts once.
      .filter(({ e, name }) => !e.parentElement?.closest(`[data-page="${name}"]`))
      .map(({ name }) => name)
      .join('+'),
  );
}

/** Opens `path` and waits until the start-up session check has been answered. */
export async function openAndSettle(page: Page, url: string): Promise<void> {
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/me');
  await page.goto(url, { waitUntil: 'commit' });
  await answered;
  // The decision is rendered in the same task as the answer; one frame more is plenty.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
}

export interface ShellOptions {
  /** The answer to `desktop_platform`, or "reject" to refuse the call. */
  platform?: string;
  /** The token the secret store holds at start. */
  token?: string | null;
}

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
  /** `performance.now()` of the page when it made the call. */
  at: number;
}

/** Makes the page a desktop-app page. Calls are kept in the page (`window.__shellCalls`). */
export async function desktopShell(page: Page, options: ShellOptions = {}): Promise<void> {
  await page.addInitScript((o: ShellOptions) => {
    const calls: ShellCall[] = [];
    let stored = o.token ?? null;
    (window as unknown as { __shellCalls: ShellCall[] }).__shellCalls = calls;
    // When each session check was answered, on the same clock as the shell calls.
    const answers: number[] = [];
    (window as unknown as { __meAnswers: number[] }).__meAnswers = answers;
    const original = window.fetch.bind(window);
    window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
      const response = await original(input, init);
      const url = input instanceof Request ? input.url : String(input);
      if (new URL(url, location.href).pathname === '/api/me') answers.push(performance.now());
      return response;
    };
    (window as unknown as { __QUORVALE_IPC__: unknown }).__QUORVALE_IPC__ = {
      label: 'main',
      invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
        calls.push({ cmd, args, at: performance.now() });
        switch (cmd) {
          case 'desktop_platform':
            if (o.platform === 'reject') throw 'shell refused';
            return o.platform ?? 'linux';
          case 'read_auth_token':
            return stored;
          case 'store_auth_token':
            stored = String(args.token);
            return null;
          case 'clear_auth_token':
            stored = null;
            return null;
          case 'close_splashscreen':
            return null;
          default:
            throw `Command ${cmd} not found`;
        }
      },
      channel: () => ({ id: 0, close: () => undefined }),
    };
  }, options);
}

/** Page-clock times at which the page got the answers to `/api/me`. */
export function sessionAnswers(page: Page): Promise<number[]> {
  return page.evaluate(() => (window as unknown as { __meAnswers: number[] }).__meAnswers);
}

export function shellCalls(page: Page): Promise<ShellCall[]> {
  return page.evaluate(() => (window as unknown as { __shellCalls: ShellCall[] }).__shellCalls);
}

/** A user record as the service answers `/api/me`. */
export function userBody(id: string, fields: { email?: string | null; role?: string; locale?: string } = {}): Record<string, unknown> {
  const body: Record<string, unknown> = { id, username: id, nickname: id, role: fields.role ?? 'user', presenceStatus: 'online' };
  if (fields.email !== null) body.email = fields.email ?? `${id}@example.test`;
  if (fields.locale) body.locale = fields.locale;
  return body;
}
