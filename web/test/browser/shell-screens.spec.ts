// The signed-in frame photographed for a person to look at (test-results): home and a channel,
// in both languages, wide and narrow. Each picture is taken once its screen has settled.

import type { Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

for (const lang of ['en', 'ru'] as const) {
  test(`signed-in frame, ${lang}`, async ({ page, context, browser }, info) => {
    const space = await seedSpace(`shot${lang}`);
    await signIn(context, space.ann);
    const channels = await channelIds(context.request, space.serverId);
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    // A message from the other member, so the frame shows an unread badge.
    const other = await browser.newContext();
    await signIn(other, space.bob);
    await other.request.post(`${serviceOrigin}/api/channels/${channels.random}/messages`, { data: { content: 'seen as unread' } });
    await other.close();

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${serviceOrigin}/`);
    await expect(page.locator('[data-region="home"]')).toBeVisible();
    await shot(page, info, `${lang}-01-home`);

    await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
    await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.general!);
    await shot(page, info, `${lang}-02-channel`);

    await page.locator('[data-region="user-panel"] button[aria-expanded]').click();
    await expect(page.locator('[data-choice="idle"]')).toBeVisible();
    await shot(page, info, `${lang}-03-status-menu`);
    await page.keyboard.press('Escape');

    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
    await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.general!);
    await shot(page, info, `${lang}-04-narrow`);
    // The phone's channel goes back to its server's own screen, which lists the channels.
    await page.locator('[data-region="channel-header"]').getByRole('button', { name: lang === 'en' ? 'Back' : 'Назад' }).click();
    await expect(page.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'serverChannels');
    await shot(page, info, `${lang}-05-narrow-server`);
    await page.locator(`[data-region="mobile-channels"] button[data-channel="${channels.random}"]`).click();
    await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.random!);
  });
}
