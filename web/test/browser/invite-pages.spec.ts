// The invite pages: a signed-out visitor on a server invite sees the server and is sent to log in,
// an unknown friend token is an invalid link without a session check, a friend link sends a
// request; the Telegram hand-off's phases on the page clock. Screenshots in both languages.

import { request, type BrowserContext, type Page, type Route, type TestInfo } from '@playwright/test';
import { expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';
import { PASSWORD, signIn } from './support/space';

const panel = (page: Page) => page.locator('[data-region="invite-page"] section');
const handoff = (page: Page) => page.locator('[data-region="telegram-invite-handoff"]');
const HEX32 = /^[0-9a-f]{32}$/;

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

interface Invited {
  ownerEmail: string;
  guestEmail: string;
  serverId: string;
  serverName: string;
  token: string;
  friendToken: string;
  ownerNick: string;
}

/** A server with its owner alone, its link invite, the owner's friend link, and a guest who is not a member. */
async function invitedServer(tag: string): Promise<Invited> {
  const ownerEmail = uniqueEmail(`${tag}-own`);
  const guestEmail = uniqueEmail(`${tag}-guest`);
  const serverName = `Harbour ${tag} ${Date.now().toString(36)}`;
  const ownerNick = `own_${Date.now().toString(36).slice(-6)}`;
  const ids = await shared.seed({
    users: [{ email: ownerEmail, password: PASSWORD, nickname: ownerNick }, { email: guestEmail, password: PASSWORD }],
    servers: [{ name: serverName, ownerEmail, memberEmails: [], channels: [{ name: 'general' }] }],
  });
  const serverId = ids.servers[serverName]!;
  const ownerContext = await newSignedIn(ownerEmail);
  try {
    const token = ((await (await ownerContext.post(`${serviceOrigin}/api/servers/${serverId}/invite`)).json()) as { token: string }).token;
    const friendToken = ((await (await ownerContext.get(`${serviceOrigin}/api/me/friend-invite`)).json()) as { token: string }).token;
    return { ownerEmail, guestEmail, serverId, serverName, token, friendToken, ownerNick };
  } finally {
    await ownerContext.dispose();
  }
}

async function newSignedIn(email: string) {
  const context = await request.newContext();
  const answer = await context.post(`${serviceOrigin}/api/auth/login`, { data: { email, password: PASSWORD } });
  if (!answer.ok()) throw new Error(`login failed: ${answer.status()}`);
  return context;
}

async function languageOf(context: BrowserContext, lang: string): Promise<void> {
  await context.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
}

test('a signed-out visitor on a valid server invite sees the server, its member count and "Log in", which leaves the invite', async ({ page, context }) => {
  const invite = await invitedServer('inv-out');
  // Two more members join by the link, so the preview counts three.
  for (const email of [uniqueEmail('inv-out-a'), uniqueEmail('inv-out-b')]) {
    await shared.seed({ users: [{ email, password: PASSWORD }] });
    const member = await newSignedIn(email);
    await member.post(`${serviceOrigin}/api/server-invite/${invite.token}/join`);
    await member.dispose();
  }
  await languageOf(context, 'en');
  await page.goto(`${serviceOrigin}/invite/${invite.token}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'noauth');
  await expect(panel(page)).toContainText('Server invite');
  await expect(panel(page).getByRole('heading', { name: invite.serverName })).toBeVisible();
  await expect(panel(page)).toContainText('3 members');
  await expect(panel(page)).toContainText('Log in to join.');
  await expect(panel(page).getByRole('button', { name: 'Join' })).toHaveCount(0);
  await panel(page).getByRole('button', { name: 'Log in' }).click();
  await expect(page).toHaveURL(`${serviceOrigin}/`);
  // Signing in afterwards does not bring the visitor back to the invite.
  await signIn(context, invite.guestEmail);
  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toBeVisible();
  await expect(page).not.toHaveURL(/\/invite\//);
  await expect(page.locator(`[data-region="server-rail"] [data-server="${invite.serverId}"]`)).toHaveCount(0);
});

test('an unknown server invite is an invalid link', async ({ page, context }) => {
  await languageOf(context, 'en');
  await page.goto(`${serviceOrigin}/invite/${'0'.repeat(32)}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'notfound');
  await expect(panel(page)).toContainText('Invalid link');
  await expect(panel(page)).toContainText('This invite does not exist or has been revoked.');
});

test('an unknown friend token shows "Invalid link" without asking for the session', async ({ page, context }) => {
  await languageOf(context, 'en');
  const unknown = 'f'.repeat(32);
  // This page's own requests, in order: the service's log also holds other tests' pages asking for /me.
  const asked: string[] = [];
  page.on('request', (request) => asked.push(new URL(request.url()).pathname));
  await page.goto(`${serviceOrigin}/friend/${unknown}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'notfound');
  await expect(panel(page)).toContainText('Invalid link');
  await expect(panel(page)).toContainText('This invite link does not exist or has been revoked.');
  const log = await shared.log({ path: `/api/friend-invite/${unknown}` });
  expect(log.map((e) => e.status)).toEqual([404]);
  const lookUp = asked.indexOf(`/api/friend-invite/${unknown}`);
  expect(lookUp).toBeGreaterThanOrEqual(0);
  expect(asked.slice(lookUp).filter((path) => path === '/api/me')).toEqual([]);
});

test('an invite whose look-up gets no answer at all is an error, not an invalid link', async ({ page, context }) => {
  const invite = await invitedServer('inv-drop');
  await languageOf(context, 'en');
  // The browser itself tries a dropped request again on a new connection: every try is dropped.
  await shared.fault({ path: `/api/friend-invite/${invite.friendToken}`, method: 'GET', drop: true });
  await page.goto(`${serviceOrigin}/friend/${invite.friendToken}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'error');
  await expect(panel(page).getByRole('heading', { name: 'Error' })).toBeVisible();
  await shared.fault({ path: `/api/server-invite/${invite.token}`, method: 'GET', drop: true });
  await page.goto(`${serviceOrigin}/invite/${invite.token}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'error');
  await panel(page).getByRole('button', { name: 'Home' }).click();
  await expect(page).toHaveURL(`${serviceOrigin}/`);
});

test('a friend link: signed out it asks to log in, signed in it sends the request', async ({ page, context }) => {
  const invite = await invitedServer('inv-friend');
  expect(invite.friendToken).toMatch(HEX32);
  await languageOf(context, 'en');
  await page.goto(`${serviceOrigin}/friend/${invite.friendToken}`);
  await expect(panel(page)).toHaveAttribute('data-state', 'noauth');
  await expect(panel(page)).toContainText(`${invite.ownerNick} invites you to be friends`);
  await expect(panel(page).getByRole('button', { name: 'Log in' })).toBeVisible();
  await signIn(context, invite.guestEmail);
  await page.reload();
  await expect(panel(page)).toHaveAttribute('data-state', 'found');
  await expect(panel(page).getByRole('heading', { name: invite.ownerNick })).toBeVisible();
  await panel(page).getByRole('button', { name: 'Add friend' }).click();
  await expect(panel(page)).toHaveAttribute('data-state', 'sent');
  await expect(panel(page)).toContainText(`Once ${invite.ownerNick} accepts, you will be friends.`);
  const sent = (await shared.log({ path: '/api/friends/request' })).filter((e) => e.method === 'POST' && (JSON.stringify(e.body) ?? '').includes(invite.friendToken));
  expect(sent.map((e) => e.body)).toEqual([{ token: invite.friendToken }]);
});

// --- the Telegram hand-off on the page clock ---------------------------------------------------------

const PAUSED_AT = new Date('2026-03-01T10:00:00Z');

/** The page's clock stands still from before the page loads; only the test moves it. */
async function pausedClock(page: Page): Promise<void> {
  await page.clock.install({ time: PAUSED_AT });
  await page.clock.pauseAt(new Date(PAUSED_AT.getTime() + 1000));
}

/**
 * The answers this page has read, as "METHOD /path": the service's log also holds other tests'
 * pages, which ask for the same paths.
 */
function answersOf(page: Page): string[] {
  const seen: string[] = [];
  page.on('requestfinished', (request) => seen.push(`${request.method()} ${new URL(request.url()).pathname}`));
  return seen;
}

/** Waits, on the real clock, until the page has the service's answer to the request. */
async function answered(seen: string[], method: string, path: string): Promise<void> {
  await expect.poll(() => seen.includes(`${method} ${path}`)).toBe(true);
}

// A hand-off follows only an https address of the site, so its pages are served as the site's: the
// page's requests go to the service (which then allows the site's origin), with the context's cookies.
const SITE = 'https://quorvale.app';

async function asSite(page: Page): Promise<void> {
  // The site's pages and its service share one origin: every request is sent on from here, with
  // the context's cookies, as the service's own page would send it.
  const forward = async (route: Route) => {
    const request = route.request();
    const url = new URL(request.url());
    const headers = Object.fromEntries(Object.entries(await request.allHeaders()).filter(([name]) => !['origin', 'referer', 'cookie', 'host', 'content-length'].includes(name)));
    const body = request.postDataBuffer();
    const response = await page.request.fetch(`${serviceOrigin}${url.pathname}${url.search}`, { method: request.method(), headers, maxRedirects: 0, ...(body ? { data: body } : {}) });
    await route.fulfill({ response, headers: { ...response.headers(), 'access-control-allow-origin': SITE, 'access-control-allow-credentials': 'true' } });
  };
  await page.route(`${SITE}/**`, forward);
  await page.route(`${serviceOrigin}/api/**`, forward);
}

/** Holds the signed-in shell's code until the test lets it through. */
async function holdShell(page: Page): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/assets\/AppLayout-[^/]*\.js$/, async (route: Route) => {
    await released;
    await route.fallback();
  });
  return release;
}

function handoffAddress(email: string, token: string): string {
  return `${SITE}/telegram/${encodeURIComponent(email)}?next=${encodeURIComponent(`${SITE}/invite/${token}`)}`;
}

test('hand-off for a member: success after 1.1 s, closing 2.4 s later with the shell ready 1 s after success, gone 320 ms on', async ({ page, context }) => {
  const invite = await invitedServer('ho-member');
  const member = await newSignedIn(invite.guestEmail);
  await member.post(`${serviceOrigin}/api/server-invite/${invite.token}/join`);
  await member.dispose();
  await languageOf(context, 'en');
  await asSite(page);
  const release = await holdShell(page);
  await pausedClock(page);
  const seen = answersOf(page);
  await page.goto(handoffAddress(invite.guestEmail, invite.token));
  await answered(seen, 'GET', '/api/servers');
  await expect(handoff(page)).toHaveAttribute('data-phase', 'checking');
  await expect(handoff(page)).toContainText('Checking the invite');
  // A member is never asked to join; the run stays visible for 1.1 s from its start.
  await page.clock.runFor(1099);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'checking');
  await page.clock.runFor(1);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'success');
  await expect(handoff(page)).toContainText('You are in!');
  await expect(handoff(page)).toContainText(`Opening “${invite.serverName}”…`);
  await expect(handoff(page).locator('[data-stage="success"] [data-mood="party"]')).toBeVisible();
  // The shell underneath becomes ready one second after success.
  await page.clock.runFor(1000);
  release();
  await expect(page.locator(`[data-region="server-rail"] [data-server="${invite.serverId}"]`)).toBeAttached();
  await page.clock.runFor(1399);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'success');
  await page.clock.runFor(1);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'closing');
  await expect(handoff(page).locator('[data-stage="success"]')).toHaveAttribute('data-closing', 'true');
  await page.clock.runFor(319);
  await expect(handoff(page)).toBeAttached();
  await page.clock.runFor(1);
  await expect(handoff(page)).toHaveCount(0);
  await expect(page.locator('[data-region="shell"]')).toBeVisible();
});

test('hand-off for a newcomer: ready, join, success 260 ms after the answer, closing at 6.5 s while the shell never gets ready', async ({ page, context }) => {
  const invite = await invitedServer('ho-new');
  await languageOf(context, 'en');
  await asSite(page);
  await holdShell(page);
  await pausedClock(page);
  await page.goto(handoffAddress(invite.guestEmail, invite.token));
  await expect(handoff(page)).toHaveAttribute('data-phase', 'ready');
  await expect(handoff(page).locator('section')).not.toHaveAttribute('aria-busy', 'true');
  await expect(handoff(page)).toContainText(invite.serverName);
  await expect(handoff(page)).toContainText('1 member');
  const seen = answersOf(page);
  await handoff(page).getByRole('button', { name: 'Join' }).click();
  await answered(seen, 'POST', `/api/server-invite/${invite.token}/join`);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'joining');
  await expect(handoff(page).locator('section')).toHaveAttribute('aria-busy', 'true');
  await page.clock.runFor(259);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'joining');
  await page.clock.runFor(1);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'success');
  await page.clock.runFor(6499);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'success');
  await page.clock.runFor(1);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'closing');
});

test('hand-off with an unknown invite: the invalid-link error, and "Try again" runs it anew', async ({ page, context }) => {
  const invite = await invitedServer('ho-bad');
  await languageOf(context, 'en');
  const bad = '0'.repeat(32);
  await asSite(page);
  await page.goto(handoffAddress(invite.guestEmail, bad));
  await expect(handoff(page)).toHaveAttribute('data-phase', 'error');
  await expect(handoff(page)).toContainText('Invalid link');
  await expect(handoff(page)).toContainText('This invite does not exist or has been revoked.');
  const asked: string[] = [];
  page.on('response', (response) => asked.push(new URL(response.url()).pathname));
  await handoff(page).getByRole('button', { name: 'Try again' }).click();
  await expect.poll(() => asked.filter((path) => path === `/api/server-invite/${bad}`).length).toBe(1);
  await expect(handoff(page)).toHaveAttribute('data-phase', 'error');
});

for (const lang of ['en', 'ru'] as const) {
  test(`invite page screens, ${lang}`, async ({ browser }, info) => {
    const invite = await invitedServer(`inv-shot-${lang}`);
    const visitor = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      await languageOf(visitor, lang);
      const page = await visitor.newPage();
      await page.goto(`${serviceOrigin}/invite/${invite.token}`);
      await expect(panel(page)).toHaveAttribute('data-state', 'noauth');
      await shot(page, info, `${lang}-01-server-invite-signed-out`);
      await page.goto(`${serviceOrigin}/friend/${invite.friendToken}`);
      await expect(panel(page)).toHaveAttribute('data-state', 'noauth');
      await shot(page, info, `${lang}-02-friend-invite-signed-out`);
      await signIn(visitor, invite.guestEmail);
      await page.goto(`${serviceOrigin}/invite/${invite.token}`);
      await expect(panel(page)).toHaveAttribute('data-state', 'found');
      await shot(page, info, `${lang}-03-server-invite-signed-in`);
      await page.goto(`${serviceOrigin}/friend/${invite.friendToken}`);
      await expect(panel(page)).toHaveAttribute('data-state', 'found');
      await shot(page, info, `${lang}-04-friend-invite-signed-in`);
      await page.goto(`${serviceOrigin}/invite/${'0'.repeat(32)}`);
      await expect(panel(page)).toHaveAttribute('data-state', 'notfound');
      await shot(page, info, `${lang}-05-invite-invalid`);
    } finally {
      await visitor.close();
    }
    const telegram = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      await languageOf(telegram, lang);
      const page = await telegram.newPage();
      await asSite(page);
      await holdShell(page);
      await page.goto(handoffAddress(invite.guestEmail, invite.token));
      await expect(handoff(page)).toHaveAttribute('data-phase', 'ready');
      await shot(page, info, `${lang}-06-handoff-ready`);
      await handoff(page).locator('[data-state="ready"] button').last().click();
      await expect(handoff(page)).toHaveAttribute('data-phase', 'success');
      await shot(page, info, `${lang}-07-handoff-success`);
    } finally {
      await telegram.close();
    }
  });
}
