// A channel photographed for a person to look at (test-results), in both languages: replies,
// reactions, an edited message, and a send that failed with its retry before and after.

import type { APIRequestContext, Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, shared, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

async function post(request: APIRequestContext, channelId: string, content: string, replyToId?: string): Promise<string> {
  const answer = await request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: replyToId ? { content, replyToId } : { content } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

const row = (page: Page, id: string) => page.locator(`[data-message-id="${id}"]`);

for (const lang of ['en', 'ru'] as const) {
  test(`a channel with replies, reactions, an edit and a failed send, ${lang}`, async ({ page, context, browser }, info) => {
    const space = await seedSpace(`chatshot${lang}`);
    await signIn(context, space.ann);
    const channel = (await channelIds(context.request, space.serverId)).general!;
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);

    const bob = await browser.newContext();
    await signIn(bob, space.bob);
    const question = await post(bob.request, channel, 'Who is bringing the **projector** on Friday? The room has none.');
    await post(bob.request, channel, 'And the long cable, `HDMI` or the adapter — see https://example.com/rooms/4');
    const answer = await post(context.request, channel, 'I can bring it', question);
    await post(bob.request, channel, 'Great, thanks! _See you there_', answer);
    await bob.close();

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channel}`);
    await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);

    // Reactions, two on one message, through the row's picker.
    for (const emoji of ['👍', '🎉']) {
      await row(page, question).hover();
      await row(page, question).locator('[role="toolbar"] button').first().click();
      await row(page, question).locator('[role="dialog"] button', { hasText: emoji }).click();
      await expect(row(page, question).locator('button[aria-pressed="true"]', { hasText: emoji })).toBeVisible();
    }

    // An edit of one's own message, confirmed by the gateway.
    await row(page, answer).hover();
    // The toolbar of one's own message: react, reply, copy, read by, pin (the owner may), edit, delete.
    await row(page, answer).locator('[role="toolbar"] button', { hasText: lang === 'en' ? 'Edit' : 'Изменить' }).click();
    const editor = row(page, answer).locator('textarea');
    await editor.fill('I can bring it, and the adapter too');
    await editor.press('Enter');
    await expect(row(page, answer).locator('textarea')).toHaveCount(0);
    await expect(row(page, answer)).toContainText('adapter too');

    // A send the service refuses once: the row offers a retry.
    await shared.fault({ method: 'POST', path: `/api/channels/${channel}/messages`, status: 500, error: 'try later', times: 1 });
    const input = page.getByTestId('composer-input');
    await input.fill('Room 4 is booked from six');
    await input.press('Enter');
    const failed = page.locator('[data-message-id][data-status="failed"]');
    await expect(failed).toHaveCount(1);
    await shot(page, info, `${lang}-01-channel-failed-send`);

    await failed.locator('button', { hasText: lang === 'en' ? 'Not sent — retry' : 'Не отправлено — повторить' }).click();
    await expect(page.locator('[data-message-id]').filter({ hasText: 'Room 4 is booked' })).toHaveAttribute('data-status', 'sent');
    await shot(page, info, `${lang}-02-channel-retried`);

    await page.setViewportSize({ width: 390, height: 844 });
    await expect(page.locator('[data-region="timeline"]')).toBeVisible();
    await shot(page, info, `${lang}-03-channel-narrow`);
  });
}
