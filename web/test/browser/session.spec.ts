// The session as a user meets it: signing in and out in a browser tab (cookie) and in the desktop
// app (bearer token in the shell's secret store), against the fake service in Debian's Chromium.

import type { Page } from '@playwright/test';
import {
  desktopPageOrigin,
  expect,
  openHarness,
  serviceOrigin,
  shared,
  simulateDesktopShell,
  test,
  uniqueEmail,
  webStorage,
} from './support/fake';

const PASSWORD = 'correct horse';

async function seedUser(tag: string): Promise<string> {
  const email = uniqueEmail(tag);
  await shared.seed({ users: [{ email, password: PASSWORD }] });
  return email;
}

function login(page: Page, email: string) {
  return page.evaluate(([e, p]) => window.quorvaleCore!.api.login({ email: e!, password: p! }), [email, PASSWORD]);
}

function checkSession(page: Page) {
  return page.evaluate(() => window.quorvaleCore!.checkSession());
}

test('browser tab: login sets the session cookie and keeps nothing in web storage', async ({ page, context }) => {
  const email = await seedUser('cookie');
  await openHarness(page, serviceOrigin);
  const since = (await shared.log()).at(-1)?.seq ?? 0;

  const answer = await login(page, email);
  expect(answer.user.email).toBe(email);
  expect(answer.token, 'the service sends a token; a browser tab must ignore it').toBeTruthy();

  const cookies = await context.cookies(serviceOrigin);
  const session = cookies.find((c) => c.name === 'quorvale_session');
  expect(session?.value).toBe(answer.token);
  expect(session?.httpOnly).toBe(true);
  expect(await webStorage(page)).not.toContain(answer.token!);
  expect(await page.evaluate(() => window.quorvaleCore!.readAuthToken())).toBeNull();

  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  expect((await checkSession(page))?.email).toBe(email);
  const me = (await shared.log({ since, path: '/api/me' })).filter((e) => e.headers.cookie?.includes(answer.token!));
  expect(me.length).toBeGreaterThan(0);
  expect(me.every((e) => e.headers.authorization === undefined)).toBe(true);
});

test('desktop app: the bearer token reaches the service origin and no other', async ({ page, ownService }) => {
  const shell = await simulateDesktopShell(page);
  const email = await seedUser('bearer');
  await openHarness(page, desktopPageOrigin);
  expect(await page.evaluate(() => window.quorvaleCore!.isDesktopMode())).toBe(true);
  expect(await page.evaluate(() => window.quorvaleCore!.serviceOrigin())).toBe(serviceOrigin);

  const answer = await login(page, email);
  const token = answer.token!;
  await page.evaluate(() => window.quorvaleCore!.authTokenPersisted());
  expect(shell.stored).toBe(token);
  expect(await webStorage(page)).not.toContain(token);

  const since = (await shared.log()).at(-1)?.seq ?? 0;
  expect((await checkSession(page))?.email).toBe(email);
  // The page's own origin and a foreign service are both "another origin" than the service.
  await page.evaluate(async ([own, other]) => {
    await fetch(`${own}/api/me`, { credentials: 'include' }).catch(() => undefined);
    await fetch(`${other}/api/me`, { credentials: 'include' }).catch(() => undefined);
    await fetch(`${other}/quorvale-logo.png`).catch(() => undefined);
  }, [desktopPageOrigin, ownService.origin]);

  const log = await shared.log({ since });
  const toService = log.filter((e) => e.headers.host === `127.0.0.1:${new URL(serviceOrigin).port}` && e.method !== 'OPTIONS');
  expect(toService.map((e) => [e.path, e.headers.authorization, e.headers.origin])).toContainEqual(
    ['/api/me', `Bearer ${token}`, desktopPageOrigin],
  );
  const toPageOrigin = log.filter((e) => e.headers.host?.startsWith('localhost:'));
  expect(toPageOrigin.map((e) => e.path)).toContain('/api/me');
  expect(toPageOrigin.every((e) => e.headers.authorization === undefined)).toBe(true);
  expect(ownService.log.map((e) => e.path)).toEqual(expect.arrayContaining(['/api/me', '/quorvale-logo.png']));
  expect(ownService.log.every((e) => e.headers.authorization === undefined)).toBe(true);
});

for (const [how, fault] of [
  ['never answers', { hang: true }],
  ['loses its connection', { drop: true }],
  ['fails on the service', { status: 500, error: 'server error' }],
] as const) {
  test(`desktop app: logout that ${how} still ends the session`, async ({ page }) => {
    const shell = await simulateDesktopShell(page);
    const email = await seedUser('logout');
    await openHarness(page, desktopPageOrigin);
    const { token } = await login(page, email);
    await page.evaluate(() => window.quorvaleCore!.authTokenPersisted());
    expect(shell.stored).toBe(token);
    await shared.fault({ method: 'POST', path: '/api/auth/logout', headers: { authorization: `Bearer ${token}` }, ...fault });

    // Not awaited: the logout request may never end.
    await page.evaluate(() => {
      void window.quorvaleCore!.logout();
    });
    expect(await page.evaluate(() => window.quorvaleCore!.readAuthToken())).toBeNull();
    await page.evaluate(() => window.quorvaleCore!.authTokenPersisted());
    expect(shell.stored).toBeNull();
    await expect.poll(async () => (await shared.log({ path: '/api/auth/logout' }))
      .some((e) => e.headers.authorization === `Bearer ${token}`)).toBe(true);

    // The next start of the app finds no session, although the service never ended it.
    expect((await shared.state()).sessions.some((s) => s.token === token)).toBe(true);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
    expect(await page.evaluate(() => window.quorvaleCore!.readAuthToken())).toBeNull();
    expect(await checkSession(page)).toBeNull();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['read_auth_token', 'store_auth_token', 'clear_auth_token', 'read_auth_token']);
  });
}
