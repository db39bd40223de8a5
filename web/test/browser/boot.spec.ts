// The page's start as a visitor meets it, on the production build against the fake service: which
// page each address shows for each session state, the unavailable screen and its Retry, hand-off
// links, session loss, the overlay window, and what the desktop shell is told and when.

import { desktopPageOrigin, expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';
import { HEX32, desktopShell, openAndSettle, sessionAnswers, shellCalls, shown, userBody } from './support/boot';

type State = 'signed out' | 'member' | 'admin' | 'no e-mail' | 'service down';

// path → what each session state shows (AppLayout comes with the install prompt in a browser tab).
const APP = 'AppLayout+InstallPrompt';
const ROUTES: Array<[string, Record<State, string>]> = [
  ['/', { 'signed out': 'LandingPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/?alpine=1', { 'signed out': 'AlternativeLanding', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/v2', { 'signed out': 'AlternativeLanding', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/login', { 'signed out': 'AuthPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'AuthPage' }],
  ['/app', { 'signed out': 'AuthPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/@anna_k', { 'signed out': 'AuthPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/terms', { 'signed out': 'LegalPage', member: 'LegalPage', admin: 'LegalPage', 'no e-mail': 'LegalPage', 'service down': 'unavailable' }],
  ['/reset-password?token=t1', { 'signed out': 'ResetPasswordPage', member: 'ResetPasswordPage', admin: 'ResetPasswordPage', 'no e-mail': 'ResetPasswordPage', 'service down': 'unavailable' }],
  [`/friend/${HEX32}`, { 'signed out': 'FriendInvitePage', member: 'FriendInvitePage', admin: 'FriendInvitePage', 'no e-mail': 'FriendInvitePage', 'service down': 'unavailable' }],
  [`/invite/${HEX32}`, { 'signed out': 'ServerInvitePage', member: 'ServerInvitePage', admin: 'ServerInvitePage', 'no e-mail': 'ServerInvitePage', 'service down': 'unavailable' }],
  [`/invite/${HEX32.toUpperCase()}`, { 'signed out': 'LandingPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/admin', { 'signed out': 'AuthPage', member: 'no-access', admin: 'AppLayout+AdminPage', 'no e-mail': 'no-access', 'service down': 'unavailable' }],
  ['/telegram/some%20code', { 'signed out': 'TelegramAuthPage', member: 'TelegramAuthPage', admin: 'TelegramAuthPage', 'no e-mail': 'TelegramAuthPage', 'service down': 'TelegramAuthPage' }],
  ['/verify-email', { 'signed out': 'LandingPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
  ['/somewhere/else', { 'signed out': 'LandingPage', member: APP, admin: APP, 'no e-mail': 'TelegramEmailPrompt', 'service down': 'unavailable' }],
];

const ME: Record<State, { status: number; body?: unknown } | null> = {
  'signed out': null,
  member: { status: 200, body: userBody('member') },
  admin: { status: 200, body: userBody('boss', { role: 'admin' }) },
  'no e-mail': { status: 200, body: userBody('tg', { email: null }) },
  'service down': { status: 503, body: { error: 'service unavailable' } },
};

for (const state of Object.keys(ME) as State[]) {
  test(`route table, ${state}`, async ({ page, ownService }) => {
    const me = ME[state];
    if (me) ownService.fault({ method: 'GET', path: '/api/me', ...me });
    // A signed-in page opens the realtime gateway; a user that only the faked /me knows has no real
    // session, and a ticket refused with 401 would rightly sign the page out mid-table.
    if (me?.status === 200) ownService.fault({ method: 'POST', path: '/api/gateway/ticket', status: 503, error: 'service unavailable' });
    const wrong: string[] = [];
    for (const [path, expected] of ROUTES) {
      await openAndSettle(page, `${ownService.origin}${path}`);
      await expect.poll(() => shown(page), { timeout: 3000, intervals: [25, 50, 100] }).toBe(expected[state]).catch(() => undefined);
      const got = await shown(page);
      if (got !== expected[state]) wrong.push(`${path}: ${got} (expected ${expected[state]})`);
    }
    expect(wrong).toEqual([]);
  });
}

test('the props the pages get from the address', async ({ page, ownService }) => {
  await openAndSettle(page, `${ownService.origin}/telegram/some%20code`);
  await expect(page.locator('[data-page="TelegramAuthPage"] [data-code]').first()).toHaveAttribute('data-code', 'some code');
  await openAndSettle(page, `${ownService.origin}/reset-password`);
  await expect(page.locator('[data-page="ResetPasswordPage"] [data-token]').first()).toHaveAttribute('data-token', '');
  await openAndSettle(page, `${ownService.origin}/verify-email`);
  expect(new URL(page.url()).pathname).toBe('/');
});

test('two failed session checks show the unavailable screen, and Retry recovers', async ({ page, ownService }) => {
  ownService.fault({ method: 'GET', path: '/api/me', status: 502, error: 'bad gateway', times: 2 });
  await page.goto(ownService.origin);
  const unavailable = page.locator('[data-screen="unavailable"]');
  await expect(unavailable).toContainText('Could not reach the server');
  expect(ownService.log.filter((e) => e.path === '/api/me')).toHaveLength(2);

  await unavailable.getByRole('button').click();
  await expect(page.locator('[data-page="LandingPage"]')).toBeVisible();
  expect(ownService.log.filter((e) => e.path === '/api/me')).toHaveLength(3);
});

test('a page that cannot be loaded shows the unavailable screen instead of an empty window', async ({ page, ownService }) => {
  await page.route(/\/assets\/AuthPage-[^/]*\.js$/, (route) => route.abort());
  await page.goto(`${ownService.origin}/login`);
  await expect(page.locator('[data-screen="unavailable"]')).toBeVisible();
});

test('a single failed attempt is retried silently', async ({ page, ownService }) => {
  ownService.fault({ method: 'GET', path: '/api/me', status: 500, times: 1 });
  await openAndSettle(page, ownService.origin);
  await expect.poll(() => shown(page)).toBe('LandingPage');
});

test('a hand-off link of the right length signs in and leaves "/" in the address', async ({ page, request }) => {
  const email = uniqueEmail('handoff');
  await shared.seed({ users: [{ email, password: 'correct horse' }] });
  const login = await request.post(`${serviceOrigin}/api/auth/login`, { data: { email, password: 'correct horse' } });
  const { token } = (await login.json()) as { token: string };
  const link = await request.post(`${serviceOrigin}/api/auth/handoff-link`, { headers: { Authorization: `Bearer ${token}` } });
  const { path } = (await link.json()) as { path: string };
  expect(path).toMatch(/^\/handoff\/[A-Za-z0-9_-]{20,64}$/);
  await request.dispose();

  const redeemed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/auth/handoff');
  await page.goto(`${serviceOrigin}${path}`);
  expect((await redeemed).status()).toBe(200);
  await expect(page.locator('[data-page="AppLayout"]')).toBeVisible();
  expect(new URL(page.url()).pathname).toBe('/');
  expect(await page.evaluate(() => localStorage.getItem('quorvale:had-session'))).toBe('1');
});

test('a hand-off path of the wrong length is not redeemed and routes as usual', async ({ page, ownService }) => {
  for (const code of ['abc', 'a'.repeat(19), 'a'.repeat(65), `${'a'.repeat(20)}!`]) {
    await openAndSettle(page, `${ownService.origin}/handoff/${code}`);
    await expect.poll(() => shown(page)).toBe('LandingPage');
    expect(new URL(page.url()).pathname).toBe(`/handoff/${encodeURI(code)}`);
  }
  expect(ownService.log.filter((e) => e.path === '/api/auth/handoff')).toEqual([]);
});

test('the session-revoked event signs out', async ({ page }) => {
  const email = uniqueEmail('revoked');
  await shared.seed({ users: [{ email, password: 'correct horse' }] });
  await page.goto(serviceOrigin);
  await page.evaluate(async (e) => {
    await fetch('/api/auth/login', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: e, password: 'correct horse' }) });
  }, email);
  await openAndSettle(page, serviceOrigin);
  await expect(page.locator('[data-page="AppLayout"]')).toBeVisible();

  const loggedOut = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/auth/logout');
  await page.evaluate(() => window.dispatchEvent(new Event('quorvale:session-revoked')));
  await expect(page.locator('[data-page="LandingPage"]')).toBeVisible();
  expect((await loggedOut).ok()).toBe(true);
  expect(await page.evaluate(() => localStorage.getItem('quorvale:had-session'))).toBeNull();

  await openAndSettle(page, serviceOrigin);
  await expect.poll(() => shown(page)).toBe('LandingPage');
});

test('the overlay query renders only the overlay page', async ({ page }) => {
  await desktopShell(page, { platform: 'macos' });
  const api: string[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/api/')) api.push(r.url());
  });
  await page.goto(`${desktopPageOrigin}/?annotation=owner-7`);
  await expect(page.locator('[data-page="NativeAnnotationOverlay"] [data-owner]').first()).toHaveAttribute('data-owner', 'owner-7');
  await page.waitForTimeout(800);
  expect(await shown(page)).toBe('NativeAnnotationOverlay');
  const html = await page.evaluate(() => document.documentElement.className);
  expect(html).toContain('native-annotation');
  expect(html).not.toContain('is-desktop-shell');
  expect(await page.locator('[role="dialog"]').count()).toBe(0);
  expect(api).toEqual([]);
  expect((await shellCalls(page)).map((c) => c.cmd)).not.toContain('desktop_platform');
});

test('the overlay query means nothing outside the desktop app', async ({ page, ownService }) => {
  await openAndSettle(page, `${ownService.origin}/?annotation=owner-7`);
  await expect.poll(() => shown(page)).toBe('LandingPage');
});

for (const outcome of ['signed in', 'signed out', 'failed'] as const) {
  test(`desktop: the splash closes once, 450 ms after the session check (${outcome})`, async ({ page }) => {
    // A token of this test's own lets its faults on the shared service touch nobody else.
    const token = `splash-${outcome.replace(' ', '-')}-${Date.now()}`;
    const headers = { authorization: `Bearer ${token}` };
    if (outcome === 'signed in') {
      await shared.fault({ method: 'GET', path: '/api/me', headers, status: 200, body: userBody('desk'), delayMs: 300 });
      // The faked user has no real session: keep its gateway ticket from signing the page out.
      await shared.fault({ method: 'POST', path: '/api/gateway/ticket', headers, status: 503, error: 'service unavailable' });
    }
    if (outcome === 'signed out') await shared.fault({ method: 'GET', path: '/api/me', headers, status: 401, error: 'session expired', delayMs: 300 });
    if (outcome === 'failed') await shared.fault({ method: 'GET', path: '/api/me', headers, status: 503, error: 'service unavailable' });
    await desktopShell(page, { platform: 'linux', token });
    await page.goto(desktopPageOrigin);
    const expected = { 'signed in': 'AppLayout', 'signed out': 'LandingPage', failed: 'unavailable' }[outcome];
    await expect.poll(() => shown(page)).toBe(expected);
    await page.waitForTimeout(1500);

    const closes = (await shellCalls(page)).filter((c) => c.cmd === 'close_splashscreen');
    expect(closes).toHaveLength(1);
    const answers = await sessionAnswers(page);
    expect(answers.length).toBe(outcome === 'failed' ? 2 : 1);
    expect(closes[0]!.at - Math.max(...answers)).toBeGreaterThanOrEqual(450);
  });
}

const PLATFORMS: Array<{ answer: string; userAgent?: string; native: boolean }> = [
  { answer: 'macos', native: true },
  { answer: 'linux', native: true },
  { answer: 'windows', native: false },
  { answer: 'beos', native: false },
  { answer: 'reject', native: false },
  { answer: 'reject', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/537.36 Chrome/102.0 Safari/537.36', native: true },
];

for (const { answer, userAgent, native } of PLATFORMS) {
  test(`desktop platform "${answer}"${userAgent ? ' on a Mac' : ''}: ${native ? 'native' : 'our own'} window chrome`, async ({ browser }) => {
    const context = await browser.newContext(userAgent ? { userAgent } : {});
    const page = await context.newPage();
    await desktopShell(page, { platform: answer });
    await page.goto(desktopPageOrigin);
    await expect(page.locator('html')).toHaveClass(/is-desktop-shell/);
    await page.waitForTimeout(300);
    // The title bar is its own chunk: on a busy machine it may mount after the first look.
    await expect.poll(() => page.evaluate(() => ({
      macos: document.documentElement.classList.contains('is-macos-desktop'),
      titleBar: document.querySelector('#titlebar-root [data-page="TitleBar"]') !== null,
      tbH: getComputedStyle(document.documentElement).getPropertyValue('--tb-h').trim(),
      bodyTop: getComputedStyle(document.body).paddingTop,
    })), { timeout: 15_000 }).toEqual(native
      ? { macos: true, titleBar: false, tbH: '0px', bodyTop: '0px' }
      : { macos: false, titleBar: true, tbH: '44px', bodyTop: '44px' });
    await context.close();
  });
}

test('a browser tab is no desktop shell and never calls the shell', async ({ page, ownService }) => {
  await openAndSettle(page, ownService.origin);
  const classes = await page.evaluate(() => document.documentElement.className);
  expect(classes).not.toContain('is-desktop-shell');
  expect(await page.evaluate(() => getComputedStyle(document.body).paddingTop)).toBe('0px');
});

test('the overlay page is see-through', async ({ page }) => {
  await desktopShell(page, { platform: 'linux' });
  await page.goto(`${desktopPageOrigin}/?annotation=owner-8`);
  await expect(page.locator('[data-page="NativeAnnotationOverlay"]')).toBeAttached();
  const backgrounds = await page.evaluate(() =>
    [document.documentElement, document.body, document.getElementById('root')!].map((e) => getComputedStyle(e).backgroundImage + ' ' + getComputedStyle(e).backgroundColor),
  );
  expect(backgrounds).toEqual(Array(3).fill('none rgba(0, 0, 0, 0)'));
});
