// What the island's mute and sound-off do in a call over the fake service's media server: a muted
// member sends nothing and the other member's views mark him; a member with sound off plays
// nothing though the echo bot's tone keeps arriving, and the other member sees it. Runs where the network is
// loopback alone (npm run test:browser).

import type { Page } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, loudestHeard, openPage, sentEnergy } from './support/calls';
import { expect, test } from './support/twoMembers';

const control = process.env.QUORVALE_E2E_CONTROL ?? '';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS } });
test.describe.configure({ timeout: 90_000 });

async function controlPost(path: string, body: unknown): Promise<void> {
  const answer = await fetch(`${control}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
}

const island = (page: Page) => page.locator('[data-region="voice-island"]');

test('mute and sound-off in the island change what the other member gets', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels, annId, bobId } = await twoMembers('island');
  const lounge = channels.Lounge!;
  await controlPost('/voice/bot', { channelId: lounge, frequency: 440 });
  const ann = await openPage(annContext, `/s/${space.handle}/c/${channels.general}`);
  const bob = await openPage(bobContext, `/s/${space.handle}/c/${channels.general}`);
  for (const page of [ann, bob]) {
    await page.locator(`[data-region="channel-sidebar"] [data-channel="${lounge}"]`).dblclick();
    await expect(island(page)).toHaveAttribute('data-joined', 'true');
  }
  await expect(ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`)).toHaveCount(1);

  // The call carries sound: Ann plays the bot's tone, and Bob's microphone is sent.
  await expect.poll(() => loudestHeard(ann), { timeout: 30_000 }).toBeGreaterThan(0);
  const sending = async () => {
    const before = await sentEnergy(bob);
    await bob.waitForTimeout(600);
    return (await sentEnergy(bob)) - before;
  };
  await expect.poll(sending, { timeout: 15_000 }).toBeGreaterThan(0);
  // Someone speaks: the island and the dock glow, and their mascots rest (the outlines say who
  // speaks). Whatever the page animates changes only what the compositor can change alone (no
  // repaint of the island per frame), and nothing loops for as long as the call goes on.
  await expect(island(ann).locator('[data-moving]').first()).toHaveAttribute('data-moving', 'true', { timeout: 15_000 });
  await expect(ann.locator('[data-region="voice-dock"] [data-moving]').first()).toHaveAttribute('data-moving', 'true');
  const animated = await ann.evaluate(() => document.getAnimations()
    .filter((a) => a.playState === 'running' && a.effect instanceof KeyframeEffect)
    .map((a) => {
      const effect = a.effect as KeyframeEffect;
      const properties = [...new Set(effect.getKeyframes().flatMap((k) => Object.keys(k)))].filter((p) => !['offset', 'computedOffset', 'easing', 'composite'].includes(p));
      return { name: (a as CSSAnimation).animationName ?? '', properties, iterations: effect.getTiming().iterations ?? 1 };
    }));
  expect(animated.filter((a) => a.properties.some((p) => p !== 'transform' && p !== 'opacity'))).toEqual([]);
  expect(animated.filter((a) => !Number.isFinite(a.iterations))).toEqual([]);
  await ann.screenshot({ path: info.outputPath('island-dock.png') });

  // Muted from the island, Bob sends nothing, and Ann's dock and island mark him.
  await island(bob).locator('[data-action="mute"]').click();
  await expect(island(bob).locator('[data-action="mute"]')).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(sending, { timeout: 10_000 }).toBe(0);
  await expect(ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`)).toHaveAttribute('data-muted', 'true');
  await island(bob).locator('[data-action="mute"]').click();
  await expect.poll(sending, { timeout: 15_000 }).toBeGreaterThan(0);
  await expect(ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`)).toHaveAttribute('data-muted', 'false');

  // Sound off from the island: Ann plays nothing though the tone still arrives, and Bob sees her headphones muted.
  await island(ann).locator('[data-action="deafen"]').click();
  await expect.poll(() => loudestHeard(ann), { timeout: 10_000 }).toBe(0);
  await expect(bob.locator(`[data-region="voice-dock"] [data-user="${annId}"]`)).toHaveAttribute('data-deafened', 'true');
  await expect(bob.locator(`[data-region="voice-dock"] [data-user="${annId}"] [title="Headphones muted"]`)).toHaveCount(1);
  await island(ann).locator('[data-action="deafen"]').click();
  await expect.poll(() => loudestHeard(ann), { timeout: 20_000 }).toBeGreaterThan(0);

  await island(ann).locator('[data-action="leave"]').click();
  await expect(bob.locator(`[data-region="voice-dock"] [data-user="${annId}"]`)).toHaveCount(0);
});
