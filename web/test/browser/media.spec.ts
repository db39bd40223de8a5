import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { expect, test, type Page } from '@playwright/test';
import { startGallery, type GalleryServer } from './galleryServer';

const PNG = readFileSync(fileURLToPath(new URL('../../public/icon-192.png', import.meta.url)));
const TOKEN = 'desk-session-7f3a9c2b51e04d6b';

let gallery: GalleryServer;

test.beforeAll(async () => {
  gallery = await startGallery('media');
});

test.afterAll(async () => {
  await gallery?.close();
});

/** Answers the service's and the CDN's image paths: "missing" is 404, anything under /cdn/ "slow" never answers. */
async function serveImages(page: Page) {
  await page.route(/\/(cdn\/)?(uploads\/)?(avatars|server-icons|attachments)\//u, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.includes('missing')) return route.fulfill({ status: 404, body: 'not found' });
    if (url.pathname.startsWith('/cdn/') && url.pathname.includes('slow')) return; // left hanging
    return route.fulfill({ status: 200, contentType: 'image/png', body: PNG });
  });
}

test('an avatar that answers 404 falls back to the generated figure; so does a server icon', async ({ page }, info) => {
  await serveImages(page);
  await page.goto(`${gallery.origin}/?view=avatars`);
  const missing = page.locator('[data-tile="missing"]');
  await expect(missing.locator('[data-generated-avatar]')).toBeVisible();
  await expect(missing.locator('img')).toHaveCount(0);
  await expect(missing.locator('[data-generated-avatar]')).toHaveAttribute('title', 'boris');
  await expect(page.locator('[data-tile="server-missing"] [data-generated-avatar]')).toHaveAttribute('title', 'Night Club');
  await expect(page.locator('[data-tile="none"] [data-generated-avatar]')).toBeVisible();
  // The one that answers shows the picture.
  const ok = page.locator('[data-tile="ok"] img[data-avatar-source="custom"]');
  await expect(ok).toBeVisible();
  await expect.poll(() => ok.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
  // Both fallbacks are the same figure on every load: the seed decides.
  const figure = await missing.locator('[data-generated-avatar]').getAttribute('data-generated-avatar');
  await page.reload();
  await expect(missing.locator('[data-generated-avatar]')).toHaveAttribute('data-generated-avatar', figure ?? '');
  await page.screenshot({ path: info.outputPath('avatars.png') });
});

test('a candidate that has not loaded after 1800 ms gives way to the next', async ({ page }) => {
  await serveImages(page);
  // Time stands still from the start; only runFor moves it.
  const start = new Date('2026-01-01T12:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
  await page.goto(`${gallery.origin}/?view=avatars`);
  const slow = page.locator('[data-tile="slow"] img');
  await expect(slow).toHaveAttribute('src', `${gallery.origin}/cdn/avatars/slow.png`);
  await page.clock.runFor(1799);
  await expect(slow).toHaveAttribute('src', `${gallery.origin}/cdn/avatars/slow.png`);
  await page.clock.runFor(1);
  await expect(slow).toHaveAttribute('src', `${gallery.origin}/avatars/slow.png`);
  await expect.poll(() => slow.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
});

test('in the desktop app no request address carries the session token', async ({ page }, info) => {
  await page.addInitScript((token) => {
    (window as unknown as { __QUORVALE_IPC__: unknown }).__QUORVALE_IPC__ = {
      label: 'main',
      invoke: async (cmd: string) => {
        if (cmd === 'read_auth_token') return token;
        if (cmd.startsWith('plugin:window|is_')) return cmd !== 'plugin:window|is_minimized';
        return null;
      },
      channel: () => ({ id: 1, close() {} }),
    };
  }, TOKEN);
  const requests: Array<{ url: string; authorization?: string }> = [];
  page.on('request', (request) => requests.push({ url: request.url(), authorization: request.headers().authorization }));
  await page.route('**/uploads/attachments/**', (route) =>
    route.request().headers().authorization === `Bearer ${TOKEN}`
      ? route.fulfill({ status: 200, contentType: 'image/png', body: PNG })
      : route.fulfill({ status: 401, body: 'no session' }),
  );
  await serveImages(page);

  await page.goto(`${gallery.origin}/?view=desktop`);
  const photo = page.locator('[data-attachment="/uploads/attachments/photo.png"]');
  await expect(photo).toHaveAttribute('src', /^blob:/u);
  await expect.poll(() => photo.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
  await expect(page.locator('[data-tile="avatar"] img')).toBeVisible();
  await expect(page.locator('[data-tile="icon"] img')).toBeVisible();
  await expect(page.getByText('Saved')).toBeVisible();
  await expect(page.locator('[data-kind="notification"]')).toBeVisible();

  const uploads = requests.filter((r) => r.url.includes('/uploads/attachments/'));
  expect(uploads.length).toBeGreaterThan(0);
  expect(uploads.every((r) => r.authorization === `Bearer ${TOKEN}`)).toBe(true);
  const leaking = requests.filter((r) => r.url.includes(TOKEN) || /[?&]token=/u.test(r.url)).map((r) => r.url);
  expect(leaking).toEqual([]);
  // Nothing on the page points at an address with the token in it either.
  const html = await page.content();
  expect(html).not.toContain(TOKEN);
  await page.screenshot({ path: info.outputPath('desktop-media.png') });
});
