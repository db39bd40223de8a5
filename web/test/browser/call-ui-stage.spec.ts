// The stage of a call between two members with cameras and a shared screen, over the fake service's
// media server: tiles for every camera, the speaking mark following whoever speaks, a focus from
// the dock putting a member's tile in the spotlight, a new shared screen taking the spotlight on
// both sides, and the screen-share dialogs (English and Russian). Runs where the network is
// loopback alone (npm run test:browser).

import type { Page } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, openPage } from './support/calls';
import { expect, test } from './support/twoMembers';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS }, viewport: { width: 1400, height: 900 }, actionTimeout: 30_000 });
test.describe.configure({ timeout: 240_000 });

const stage = (page: Page) => page.locator('[data-region="media-stage"]');

test('cameras and a shared screen on the stage: speaking marks, focus, spotlight and the share dialogs', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels, annId, bobId } = await twoMembers('stage');
  const lounge = channels.Lounge!;
  const ann = await openPage(annContext, `/s/${space.handle}/c/${lounge}`);
  const bob = await openPage(bobContext, `/s/${space.handle}/c/${lounge}`, 'ru');
  for (const page of [ann, bob]) {
    await page.locator('[data-region="voice-island"] [data-action="join"]').click();
    await expect(page.locator('[data-region="voice-island"]')).toHaveAttribute('data-joined', 'true');
  }
  // Cameras go on once each member's connection to the media server is up.
  for (const page of [ann, bob]) {
    await expect.poll(() => page.evaluate(() => (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs.at(-1)?.connectionState), { timeout: 45_000 }).toBe('connected');
    await page.locator('[data-action="voice-camera"]').click();
  }

  // Both cameras reach both stages, laid out as a grid while nothing is chosen.
  for (const page of [ann, bob]) {
    await expect(stage(page).locator('[data-tile]')).toHaveCount(2, { timeout: 45_000 });
    await expect(stage(page)).toHaveAttribute('data-layout', 'grid');
  }
  const bobTile = stage(ann).locator(`[data-tile="camera-${bobId}"]`);
  // A tile's Profile button opens its member's profile card, and the tile stays as it was.
  await bobTile.hover();
  await bobTile.locator('[data-action="tile-profile"]').click();
  await expect(ann.locator('[data-region="profile-card"]')).toHaveAttribute('data-user', bobId);
  await ann.keyboard.press('Escape');
  await expect(ann.locator('[data-region="profile-card"]')).toHaveCount(0);
  await expect(stage(ann)).toHaveAttribute('data-layout', 'grid');

  // Bob's microphone makes his tile speak on Ann's stage; muted, it stops.
  await expect(bobTile).toHaveAttribute('data-speaking', 'true', { timeout: 20_000 });
  await bob.locator('[data-region="voice-island"] [data-action="mute"]').click();
  await expect(bobTile).toHaveAttribute('data-speaking', 'false', { timeout: 10_000 });
  await bob.locator('[data-region="voice-island"] [data-action="mute"]').click();

  // A click on Bob's live avatar in the dock puts his camera in the spotlight; "Collapse to grid" undoes it.
  await ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`).click();
  await expect(stage(ann)).toHaveAttribute('data-spotlight', `camera-${bobId}`);
  await expect(bobTile).toHaveAttribute('data-place', 'spotlight');
  await ann.screenshot({ path: info.outputPath('stage-spotlight-en.png') });
  await bobTile.hover();
  await bobTile.getByRole('button', { name: 'Collapse to grid' }).click();
  await expect(stage(ann)).toHaveAttribute('data-layout', 'grid');

  // Ann shares her screen through the chooser; the new screen takes the spotlight on both stages.
  await ann.locator('[data-action="voice-screen"]').click();
  const chooser = ann.locator('[data-region="share-chooser"]');
  await expect(chooser).toHaveAttribute('data-step', 'desktop');
  await ann.screenshot({ path: info.outputPath('share-chooser-en.png') });
  await chooser.locator('[data-option="no-sound"]').click();
  await expect(chooser).toHaveCount(0);
  await expect(stage(ann)).toHaveAttribute('data-spotlight', 'screen-local', { timeout: 20_000 });
  await expect(stage(bob)).toHaveAttribute('data-spotlight', `screen-${annId}`, { timeout: 30_000 });
  await expect(stage(bob).locator(`[data-tile="screen-${annId}"] [title="Текущее разрешение"], [data-tile="screen-${annId}"] [title="Current resolution"]`)).toHaveCount(1, { timeout: 20_000 });
  await bob.screenshot({ path: info.outputPath('stage-screen-ru.png') });

  // Bob's own chooser, in Russian, closes on Escape without sharing.
  await bob.locator('[data-action="voice-screen"]').click();
  await expect(bob.locator('[data-region="share-chooser"]')).toBeVisible();
  await bob.screenshot({ path: info.outputPath('share-chooser-ru.png') });
  await bob.keyboard.press('Escape');
  await expect(bob.locator('[data-region="share-chooser"]')).toHaveCount(0);

  // In theater mode Ann opens her own share's controls and stops sharing from there.
  // The stage's controls show for a moment after the pointer moves over it. Anywhere on the stage
  // will do, but not over a tile's own drawing tools, which keep the pointer to themselves.
  // A page that decodes and encodes several videos on a loaded machine may take a second or more
  // to show them: wait for the button, then go to it (moving there keeps the controls up) and press.
  const fullscreen = ann.getByRole('button', { name: 'Fullscreen' });
  await expect(async () => {
    const box = (await stage(ann).boundingBox())!;
    await stage(ann).hover({ position: { x: box.width * (0.2 + Math.random() * 0.6), y: box.height * (0.4 + Math.random() * 0.5) } });
    await expect(fullscreen).toBeVisible({ timeout: 5000 });
    await fullscreen.hover({ timeout: 5000 });
    await fullscreen.click({ timeout: 5000 });
  }).toPass({ timeout: 60_000 });
  await expect(ann.locator('[data-region="voice-body"]')).toHaveAttribute('data-theater', 'true');
  await ann.getByRole('button', { name: 'Screen share settings' }).click();
  const controls = ann.getByRole('dialog', { name: 'Screen share controls' });
  await expect(controls).toBeVisible();
  await ann.screenshot({ path: info.outputPath('share-controls-en.png') });
  await controls.getByRole('button', { name: 'Stop sharing' }).click();
  await expect(stage(bob).locator(`[data-tile="screen-${annId}"]`)).toHaveCount(0, { timeout: 20_000 });
});

