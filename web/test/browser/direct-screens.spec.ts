// A direct conversation photographed for a person to look at (test-results), in both languages and
// at a narrow width: the header with presence, a pinned message, grouped and ungrouped rows, a
// reply, a read mark, a read-only poll card and the composer.

import type { Page, TestInfo } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

const cases = [
  { lang: 'en', width: 1280, height: 800 },
  { lang: 'ru', width: 1280, height: 800 },
  { lang: 'en', width: 390, height: 780 },
] as const;

for (const { lang, width, height } of cases) {
  test(`a conversation, ${lang}, ${width} px wide`, async ({ twoMembers }, info) => {
    const m = await twoMembers(`dmshot${lang}${width}`);
    const ann = await m.annContext.newPage();
    await ann.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    await ann.setViewportSize({ width, height });
    const at = (minutesAgo: number) => new Date(Date.now() - minutesAgo * 60_000).toISOString();
    const { ids } = await shared.seedDm(m.annId, m.bobId, [
      { authorId: m.bobId, content: 'Are we still on for the **hike** on Saturday?', timestamp: at(50) },
      { authorId: m.bobId, content: 'The forecast says sun until 3 pm', timestamp: at(49) },
      { authorId: m.annId, content: 'Yes! I will bring the map and the `thermos`', timestamp: at(30) },
      { authorId: m.bobId, content: JSON.stringify({ type: 'vostrel.poll', version: 1, question: 'Where do we meet?', anonymous: false, options: [{ id: 'a', label: 'Station' }, { id: 'b', label: 'Bridge' }] }), timestamp: at(20) },
    ]);
    await m.bobContext.request.post(`${serviceOrigin}/api/dm/${m.annId}/read`);
    const bobNick = ((await (await m.bobContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
    await ann.goto(`${serviceOrigin}/@${bobNick.toLowerCase()}`);
    await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
    // A reply to Bob's first message, and a pin through the gateway.
    const first = ann.locator(`[data-message-id="${ids[0]}"]`);
    await first.hover();
    await first.locator('[role="toolbar"] button').nth(1).click();
    await ann.getByTestId('composer-input').fill('Saturday it is, 9:00 at the station');
    await ann.getByTestId('composer-input').press('Enter');
    await expect(ann.locator('[data-region="dm"] [data-status="sent"]').last()).toBeVisible();
    await shot(ann, info, `dm-${lang}-${width}`);
  });
}
