// Drawing on a shared screen inside a real call: the tools are where a member finds them, on the
// screen tile of the call stage, and a viewer's stroke shows on the sharer's own tile. Runs only
// where the network is loopback alone (the browser suite runs in its own namespace).

import { networkInterfaces } from 'node:os';
import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import type { Space } from './support/space';
import { expect, test } from './support/twoMembers';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--allow-loopback-in-peer-connection'],
  },
  viewport: { width: 1400, height: 900 },
});
test.describe.configure({ timeout: 180_000 });

async function member(context: BrowserContext, space: Space, channelId: string): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 30_000 });
  await page.locator(`[data-region="channel-sidebar"] [data-channel="${channelId}"]`).dblclick();
  await expect(page.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'joined', { timeout: 30_000 });
  return page;
}

test('a viewer draws on the screen tile of a call and the sharer\'s own tile shows the stroke', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels } = await twoMembers('annocall');
  const lounge = channels.Lounge!;
  const ann = await member(annContext, space, lounge);
  const bob = await member(bobContext, space, lounge);

  await ann.locator('[data-action="voice-screen"]').click();
  const chooser = ann.locator('[data-region="share-chooser"]');
  await expect(chooser).toBeVisible({ timeout: 15_000 });
  if ((await chooser.getAttribute('data-step')) === 'source') await chooser.getByText('Computer screen or window').click();
  await chooser.locator('[data-option="no-sound"]').click();
  await expect(ann.locator('[data-action="voice-screen"]')).toHaveAttribute('aria-pressed', 'true', { timeout: 15_000 });

  const bobTile = bob.locator('[data-region="media-stage"] [data-kind="screen"]');
  const annTile = ann.locator('[data-region="media-stage"] [data-kind="screen"]');
  await expect(bobTile.locator('video')).toHaveCount(1, { timeout: 60_000 });
  await expect(bobTile.locator('[data-region=screen-annotation]')).toHaveAttribute('data-status', 'connected', { timeout: 45_000 });
  await expect(annTile.locator('[data-region=screen-annotation]')).toHaveAttribute('data-status', 'connected', { timeout: 45_000 });
  // Only the sharer gets the floating preview.
  await expect(annTile.getByRole('button', { name: 'Floating annotation preview' })).toBeVisible();
  await expect(bobTile.getByRole('button', { name: 'Floating annotation preview' })).toHaveCount(0);

  await bobTile.getByRole('button', { name: 'Draw on screen' }).click();
  const canvas = bobTile.locator('[data-region=annotation-canvas]');
  const box = (await canvas.boundingBox())!;
  await bob.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
  await bob.mouse.down();
  await bob.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.5, { steps: 10 });
  await bob.mouse.up();
  await expect(bobTile.locator('[data-region=screen-annotation]')).toHaveAttribute('data-strokes', '1');
  await expect(annTile.locator('[data-region=screen-annotation]')).toHaveAttribute('data-strokes', '1', { timeout: 15_000 });
  await ann.screenshot({ path: info.outputPath('call-sharer.png') });
  await bob.screenshot({ path: info.outputPath('call-viewer.png') });
});
