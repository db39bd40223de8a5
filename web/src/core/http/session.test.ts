import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from '../shell';

type Session = typeof import('./session');
type Api = typeof import('../api');

// Each test gets fresh modules: the token and the installed fetch wrapper are per page.
async function load(): Promise<{ session: Session; api: Api }> {
  vi.resetModules();
  const texts = await import('../testing/englishTexts');
  await texts.useEnglishTexts();
  return { session: await import('./session'), api: await import('../api') };
}

/** The shell's side of the token commands, with its store in a variable. */
function installShell(initial: string | null = null, { failing = false } = {}) {
  let stored = initial;
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    if (failing) throw 'no secret store';
    if (cmd === 'read_auth_token') return stored;
    if (cmd === 'store_auth_token') stored = String(args?.token);
    else if (cmd === 'clear_auth_token') stored = null;
    return null;
  });
  const bridge: ShellBridge = { label: 'main', invoke, channel: () => ({ id: 1, close: () => undefined }) };
  window.__QUORVALE_IPC__ = bridge;
  return { invoke, stored: () => stored };
}

function webStorage(): string {
  return JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => {
  delete window.__QUORVALE_IPC__;
});

const SERVICE = 'https://quorvale.app';

describe('outside desktop mode', () => {
  it('keeps no token, even from a login answer that carries one', async () => {
    const { session, api } = await load();
    const fetch = vi.fn(async () => Response.json({ user: { id: 'u1' }, token: 'secret-1' }));
    vi.stubGlobal('fetch', fetch);
    await api.api.login({ email: 'a@b.c', password: 'pw' });
    session.storeAuthToken('secret-2');
    expect(session.readAuthToken()).toBeNull();
    expect(webStorage()).not.toContain('secret');
    expect(session.bearerHeaders()).toEqual({});
  });
});

describe('desktop mode', () => {
  it('reads the token from the shell once at boot and keeps it out of web storage', async () => {
    const shell = installShell('kept-from-last-run');
    const { session } = await load();
    expect(session.readAuthToken()).toBeNull();
    await session.loadAuthToken();
    expect(session.readAuthToken()).toBe('kept-from-last-run');
    expect(shell.invoke).toHaveBeenCalledTimes(1);
    expect(webStorage()).not.toContain('kept-from-last-run');
  });

  it('stores the token of a login answer in the shell, never in web storage', async () => {
    const shell = installShell();
    const { session, api } = await load();
    vi.stubGlobal('fetch', vi.fn(async () => Response.json({ user: { id: 'u1', email: 'a@b.c' }, token: 'tok-1' })));
    const answer = await api.api.login({ email: 'a@b.c', password: 'pw' });
    expect(answer.user.id).toBe('u1');
    expect(session.readAuthToken()).toBe('tok-1');
    await session.authTokenPersisted();
    expect(shell.stored()).toBe('tok-1');
    expect(webStorage()).not.toContain('tok-1');
  });

  it('keeps the token in memory for the run when the shell cannot store it', async () => {
    installShell(null, { failing: true });
    const { session } = await load();
    await session.loadAuthToken();
    session.storeAuthToken('tok-2');
    await session.authTokenPersisted();
    expect(session.readAuthToken()).toBe('tok-2');
    expect(webStorage()).not.toContain('tok-2');
  });

  it('does not let a late boot read bring back a token cleared meanwhile', async () => {
    const shell = installShell('old');
    let answerRead: (value: string) => void = () => undefined;
    shell.invoke.mockImplementationOnce(() => new Promise<string>((resolve) => (answerRead = resolve)));
    const { session } = await load();
    const loading = session.loadAuthToken();
    session.storeAuthToken('new');
    session.clearAuthToken();
    answerRead('old');
    await loading;
    expect(session.readAuthToken()).toBeNull();
  });

  it('adds the bearer header to requests for the service origin only', async () => {
    installShell('tok-3');
    const seen: Array<[string, string | null]> = [];
    vi.stubGlobal('fetch', vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const request = new Request(input, init);
      seen.push([request.url, request.headers.get('Authorization')]);
      return new Response('{}');
    }));
    const { session } = await load();
    await session.loadAuthToken();
    session.installBearerFetch();
    await fetch(`${SERVICE}/api/servers`);
    await fetch(new Request(`${SERVICE}/api/me`));
    await fetch(`${SERVICE}/api/auth/logout`, { headers: { Authorization: 'Bearer captured' } });
    await fetch('https://cdn.example.net/avatar.png');
    await fetch('https://quorvale.app.evil.test/api/me');
    await fetch('http://quorvale.app/api/me');
    expect(seen).toEqual([
      [`${SERVICE}/api/servers`, 'Bearer tok-3'],
      [`${SERVICE}/api/me`, 'Bearer tok-3'],
      [`${SERVICE}/api/auth/logout`, 'Bearer captured'],
      ['https://cdn.example.net/avatar.png', null],
      ['https://quorvale.app.evil.test/api/me', null],
      ['http://quorvale.app/api/me', null],
    ]);
  });

  it('logout clears the token before the request and sends the captured one, even if it never answers', async () => {
    const shell = installShell('tok-4');
    const { session, api } = await load();
    await session.loadAuthToken();
    session.installBearerFetch();
    let sentWith: string | null = null;
    vi.stubGlobal('fetch', vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
      sentWith = new Request(input, init).headers.get('Authorization');
      return new Promise<Response>(() => undefined);
    }));
    session.installBearerFetch();
    const pending = api.logout();
    expect(session.readAuthToken()).toBeNull();
    await session.authTokenPersisted();
    expect(shell.stored()).toBeNull();
    expect(sentWith).toBe('Bearer tok-4');
    void pending;
  });

  it('logout that fails still leaves no session and surfaces nothing', async () => {
    const shell = installShell('tok-5');
    const { session, api } = await load();
    await session.loadAuthToken();
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(api.logout()).resolves.toBeUndefined();
    await session.authTokenPersisted();
    expect(session.readAuthToken()).toBeNull();
    expect(shell.stored()).toBeNull();
  });
});

describe('checkSession', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const json = (status: number, body: unknown = {}) => () => Promise.resolve(Response.json(body, { status }));
  const offline = () => Promise.reject(new TypeError('Failed to fetch'));
  const user = { id: 'u1', username: 'Ann', nickname: 'ann', email: 'a@b.c', presenceStatus: 'dnd', discoverable: true };

  it.each([
    ['200 with a user', [json(200, user)], { id: 'u1', status: 'dnd', discoverable: true }, 1],
    ['401', [json(401)], null, 1],
    ['403', [json(403)], null, 1],
    ['404', [json(404)], 'Could not check the session (404)', 1],
    ['500, then 200', [json(500), json(200, user)], { id: 'u1' }, 2],
    ['503 twice', [json(503), json(503)], 'Could not check the session (503)', 2],
    ['offline, then 401', [offline, json(401)], null, 2],
    ['offline twice', [offline, offline], 'The network did not respond. Check your connection and try again.', 2],
    ['200 with a null user', [json(200, null)], 'Request failed', 1],
    ['200 with a list', [json(200, [user])], 'Request failed', 1],
    ['200 with a numeric id', [json(200, { ...user, id: 7 })], 'Request failed', 1],
    ['200 without an id', [json(200, { username: 'Ann', email: 'a@b.c' })], 'Request failed', 1],
  ])('%s', async (_case, answers, expected, requests) => {
    const { session } = await load();
    const fetch = vi.fn();
    for (const answer of answers) fetch.mockImplementationOnce(answer);
    vi.stubGlobal('fetch', fetch);
    const result = session.checkSession().catch((e: unknown) => e);
    await vi.runAllTimersAsync();
    const outcome = await result;
    if (typeof expected === 'string') expect((outcome as Error).message).toBe(expected);
    else if (expected === null) expect(outcome).toBeNull();
    else expect(outcome).toMatchObject(expected);
    expect(fetch).toHaveBeenCalledTimes(requests);
    const [url, init] = fetch.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${location.origin}/api/me`);
    expect(init).toMatchObject({ credentials: 'include', cache: 'no-store' });
  });
});
