// The public pages' language switch and the cookie banner, as a visitor in a browser tab meets them.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fake';
import { desktopShell, openAndSettle } from './support/boot';
import { desktopPageOrigin } from './support/fake';

test.use({ locale: 'ru-RU' });

const BANNER = 'dialog[aria-label="Уведомление об использовании cookie"], [role="dialog"][aria-label="Уведомление об использовании cookie"]';

test('RU / EN: the switch changes every text at once and the choice survives a reload', async ({ page, ownService }) => {
  await openAndSettle(page, ownService.origin);
  const group = page.getByRole('group', { name: 'Язык интерфейса' });
  const ru = group.getByRole('button', { name: 'RU' });
  const en = group.getByRole('button', { name: 'EN' });
  await expect(ru).toHaveAttribute('aria-pressed', 'true');
  await expect(ru).toHaveClass(/is-active/);
  await expect(en).toHaveAttribute('aria-pressed', 'false');
  await expect(en).toHaveAttribute('title', 'English');
  await expect(page.locator(BANNER)).toContainText('Политик');

  await en.click();
  await expect(page.getByRole('group', { name: 'Interface language' })).toBeVisible();
  await expect(page.locator(BANNER)).toContainText('We use only strictly necessary cookies');
  await expect(page.locator(BANNER).getByRole('button')).toHaveText('Got it');
  expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('quorvale:lang')])).toEqual(['en', 'en']);

  await openAndSettle(page, ownService.origin);
  await expect(page.getByRole('button', { name: 'EN' })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.locator(BANNER)).toContainText('Privacy Policy');
  expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');

  // Pressing the current language again does nothing.
  await page.getByRole('button', { name: 'EN' }).click();
  await expect(page.getByRole('button', { name: 'EN' })).toHaveAttribute('aria-pressed', 'true');
});

// The first page load of a visitor: up to the landing page's first render, the page fetches its
// language's entry texts and no other part of the dictionaries. (The JavaScript budget of that load
// is measured on the shipped build by bench/first-load.ts; this build carries the test pages too.)
for (const language of ['ru', 'en'] as const) {
  test(`the landing page's first render fetches the ${language} entry texts alone`, async ({ page, ownService }) => {
    await page.addInitScript((chosen) => localStorage.setItem('quorvale:lang', chosen), language);
    await openAndSettle(page, ownService.origin);
    await expect(page.locator('[data-page="LandingPage"]')).toBeVisible();
    const scripts = await page.evaluate(() => {
      const marked = performance.getEntriesByName('page:LandingPage')[0]!.startTime;
      return performance
        .getEntriesByType('resource')
        .filter((entry) => entry.startTime <= marked && new URL(entry.name).pathname.endsWith('.js'))
        .map((entry) => new URL(entry.name).pathname);
    });
    const texts = scripts.filter((path) => /Texts-[^/]+\.js$/.test(path));
    expect(texts).toHaveLength(1);
    expect(texts[0]).toMatch(/\/entryTexts-[^/]+\.js$/);
    // The chosen language's part: it holds the landing page's button as shown.
    const login = await page.locator('[data-page="LandingPage"] button').last().innerText();
    expect(login).toBe(language === 'ru' ? 'Войти' : 'Log in');
    expect(readFileSync(join(process.env.QUORVALE_E2E_CLIENT_DIR!, texts[0]!), 'utf8')).toContain(login);
  });
}

test('a signed-in user\'s profile language wins over the stored choice', async ({ page, ownService }) => {
  ownService.fault({ method: 'GET', path: '/api/me', status: 200, body: { id: 'u1', username: 'u1', nickname: 'u1', email: 'u1@example.test', role: 'user', locale: 'en' } });
  await openAndSettle(page, ownService.origin);
  await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe('en');
});

test('cookie banner: accepting hides it for good, tells the page, and leaves other tabs alone until reloaded', async ({ context, ownService }) => {
  const first = await context.newPage();
  const second = await context.newPage();
  for (const page of [first, second]) {
    await page.addInitScript(() => {
      (window as unknown as { accepted: number }).accepted = 0;
      window.addEventListener('quorvale:cookie-accepted', () => (window as unknown as { accepted: number }).accepted++);
    });
    await openAndSettle(page, ownService.origin);
  }
  const banner = first.locator(BANNER);
  await expect(banner).toBeVisible();
  await expect(banner.getByRole('link')).toHaveAttribute('href', '/privacy');
  const box = await banner.boundingBox();
  const viewport = first.viewportSize()!;
  expect(box!.width).toBeLessThanOrEqual(640);
  expect(Math.round(viewport.height - (box!.y + box!.height))).toBe(16);

  await banner.getByRole('button').click();
  await expect(banner).toHaveCount(0);
  expect(await first.evaluate(() => [localStorage.getItem('quorvale:cookie-consent'), (window as unknown as { accepted: number }).accepted])).toEqual(['1', 1]);

  await expect(second.locator(BANNER)).toBeVisible();
  await openAndSettle(second, ownService.origin);
  await expect(second.locator('[data-page="LandingPage"]')).toBeVisible();
  await expect(second.locator(BANNER)).toHaveCount(0);
  await openAndSettle(first, ownService.origin);
  await expect(first.locator(BANNER)).toHaveCount(0);
});

test('cookie banner: with storage blocked it never shows', async ({ page, ownService }) => {
  await page.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
  });
  await openAndSettle(page, ownService.origin);
  await expect(page.locator('[data-page="LandingPage"]')).toBeVisible();
  await expect(page.locator(BANNER)).toHaveCount(0);
});

test('cookie banner: never in the desktop app', async ({ page }) => {
  await desktopShell(page, { platform: 'linux' });
  await openAndSettle(page, desktopPageOrigin);
  await expect(page.locator('[data-page]').first()).toBeVisible();
  await expect(page.locator(BANNER)).toHaveCount(0);
});
