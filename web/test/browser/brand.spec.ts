import { expect, test } from '@playwright/test';
import { startGallery, type GalleryServer } from './galleryServer';

let gallery: GalleryServer;

test.beforeAll(async () => {
  gallery = await startGallery('brand');
});

test.afterAll(async () => {
  await gallery?.close();
});

test('the gallery shows all 77 icons, each drawn in the text colour', async ({ page }, info) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${gallery.origin}/?view=gallery`);
  const icons = page.locator('[data-icon]');
  await expect(icons).toHaveCount(77);
  // Every icon draws something visible.
  const empty = await icons.evaluateAll((spans) =>
    spans.filter((s) => s.querySelectorAll('path, circle, rect').length === 0).map((s) => s.getAttribute('data-icon')),
  );
  expect(empty).toEqual([]);
  // A red button makes a red icon: no icon sets its own stroke colour.
  const stroke = await page.locator('[data-danger] svg').first().evaluate((svg) => getComputedStyle(svg).stroke);
  expect(stroke).toBe('rgb(239, 68, 68)');
  // Two headphones-off icons side by side keep their own masks.
  const masks = await page.locator('[data-danger] mask').evaluateAll((list) => list.map((m) => m.id));
  expect(masks).toHaveLength(2);
  expect(new Set(masks).size).toBe(2);
  for (const id of masks) {
    expect(await page.locator(`[mask="url(#${id})"]`).count()).toBe(1);
  }
  await page.screenshot({ path: info.outputPath('gallery.png'), fullPage: true });
});

test('icons at twice the pixel density, for a close look', async ({ browser }, info) => {
  const context = await browser.newContext({ deviceScaleFactor: 2, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${gallery.origin}/?view=gallery`);
  await page.locator('[data-section="icons"]').screenshot({ path: info.outputPath('icons@2x.png') });
  await context.close();
});

test('mascots animate, and stand still when the user prefers reduced motion', async ({ page }, info) => {
  const running = async () =>
    page.locator('[data-section="moods"] [data-mood]').evaluateAll((mascots) =>
      mascots.map((m) => m.getAnimations({ subtree: true }).length),
    );
  await page.goto(`${gallery.origin}/?view=gallery`);
  const moving = await running();
  // hello and pop play once, the others loop; right after load every mood is moving.
  expect(moving.every((n) => n > 0)).toBe(true);

  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.reload();
  expect((await running()).every((n) => n === 0)).toBe(true);
  const loaders = await page
    .locator('[data-section="loaders"], [data-section="companion"]')
    .evaluateAll((sections) => sections.map((s) => s.getAnimations({ subtree: true }).length));
  expect(loaders).toEqual([0, 0]);
  await page.locator('[data-section="moods"]').screenshot({ path: info.outputPath('moods-reduced.png') });
});

test('a celebration under reduced motion keeps its confetti on a still mascot', async ({ page }, info) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(`${gallery.origin}/?view=celebration`);
  const layer = page.getByRole('status');
  await expect(layer).toBeVisible();
  const mascot = layer.locator('[data-mood="party"]');
  await expect(mascot.locator('rect')).toHaveCount(4);
  expect(await mascot.evaluate((m) => m.getAnimations({ subtree: true }).length)).toBe(0);
  await page.waitForTimeout(2500);
  await page.screenshot({ path: info.outputPath('celebration.png') });
});
