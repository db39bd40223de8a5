// Telegram's ways in and the admin console, opened inside the desktop app (a simulated shell):
// no script the shell's policy refuses, no repeated sign-outs, and no full-window launch screen
// while the console's chunk arrives.

import type { Page } from '@playwright/test';
import { desktopPageOrigin, expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';
import { desktopShell } from './support/boot';

async function desktopSession(page: Page, role?: 'admin'): Promise<void> {
  const email = uniqueEmail('desk');
  await shared.seed({ users: [{ email, password: 'correct horse', ...(role ? { role } : {}) }] });
  const login = await page.request.post(`${serviceOrigin}/api/auth/login`, { data: { email, password: 'correct horse' } });
  const { token } = (await login.json()) as { token: string };
  await page.context().clearCookies();
  await desktopShell(page, { token });
}

/** Every address the page asked for that is not on loopback, and every sign-out it sent. */
function watch(page: Page) {
  const foreign: string[] = [];
  const logouts: string[] = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (!['127.0.0.1', 'localhost'].includes(url.hostname)) foreign.push(r.url());
    if (url.pathname === '/api/auth/logout') logouts.push(r.url());
  });
  // Nothing beyond loopback is reachable; a request there is only recorded.
  void page.route(/^https?:\/\/(?!127\.0\.0\.1|localhost)/u, (route) => route.abort());
  return { foreign, logouts };
}

test('/telegram-app in the desktop app starts at home: no Telegram script, no sign-out, no page load', async ({ page }) => {
  await desktopSession(page);
  const seen = watch(page);
  let loads = 0;
  page.on('load', () => loads++);
  await page.goto(`${desktopPageOrigin}/telegram-app#tgWebAppVersion=7.10`);
  await expect(page.locator('[data-page="AppLayout"]')).toBeVisible();
  await expect(page.locator('[data-region="shell"]')).toBeVisible();
  expect(new URL(page.url()).pathname).toBe('/');
  expect(seen.foreign).toEqual([]);
  expect(seen.logouts).toEqual([]);
  expect(loads).toBe(1);
});

test('/telegram/<code> in the desktop app loads no Telegram script', async ({ page }) => {
  await desktopShell(page, { token: null });
  const seen = watch(page);
  await page.goto(`${desktopPageOrigin}/telegram/unknown-code`);
  await expect(page.locator('[data-page="TelegramAuthPage"]').last()).toBeVisible();
  await expect(page.locator('[data-page="TelegramAuthPage"] [role="alert"]').first()).toBeVisible();
  expect(seen.foreign).toEqual([]);
  expect(seen.logouts).toEqual([]);
});

test('/admin in the desktop app keeps the shell while the console loads', async ({ page }) => {
  await desktopSession(page, 'admin');
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/assets\/AdminPage-[^/]*\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(`${desktopPageOrigin}/admin`);
  await expect(page.locator('[data-screen="admin-loading"]')).toBeVisible();
  await expect(page.locator('[data-region="shell"]')).toBeAttached();
  await expect(page.locator('[data-screen="launching"]')).toHaveCount(0);
  release();
  await expect(page.locator('[data-page="AdminPage"] [data-placeholder="AdminPage"]')).toBeAttached();
  await expect(page.locator('[data-screen="admin-loading"]')).toHaveCount(0);
});
