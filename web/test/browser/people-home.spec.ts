// Home with no conversation open points to the list; a member's card shows their avatar in the
// viewer, and my own card leads to my profile settings. Screenshots of the home pane and the
// viewer over a card in both languages.

import type { Page, TestInfo } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { expect, test, type TwoMembers } from './support/twoMembers';

const card = (page: Page) => page.locator('[data-region="profile-card"]');
const viewer = (page: Page) => page.locator('[role="dialog"][aria-modal="true"]').filter({ has: page.locator('img') });

// A one-pixel PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

async function giveBobAnAvatar(m: TwoMembers): Promise<string> {
  const answer = await m.bobContext.request.post(`${serviceOrigin}/api/me/avatar`, { multipart: { avatar: { name: 'me.png', mimeType: 'image/png', buffer: PIXEL } } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { avatarUrl: string }).avatarUrl;
}

async function openChannel(page: Page, m: TwoMembers): Promise<void> {
  await page.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}`);
}

test('home without an open conversation says to pick one, and stops saying it once one is open', async ({ twoMembers }) => {
  const m = await twoMembers('home-pick');
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/`);
  await ann.locator('[data-region="server-rail"] [data-home]').click();
  const pick = ann.locator('[data-region="pick-chat"]');
  await expect(pick).toContainText('Pick a chat');
  await expect(pick).toContainText('Your conversations are on the left. Open one to keep chatting.');
  await ann.goto(`${serviceOrigin}/@${((await (await m.bobContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname.toLowerCase()}`);
  await expect(ann.locator('[data-region="dm"]')).toHaveAttribute('data-user', m.bobId);
  await expect(pick).toHaveCount(0);
});

test('a card\'s avatar opens in the viewer over the card; my own card without an avatar opens my profile settings', async ({ twoMembers }) => {
  const m = await twoMembers('card-avatar');
  const avatarUrl = await giveBobAnAvatar(m);
  await m.bobContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: 'bob with a face' } });
  await m.annContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: 'ann without one' } });
  const ann = await m.annContext.newPage();
  await openChannel(ann, m);

  await ann.locator(`[data-message-id] [data-avatar-of="${m.bobId}"]`).first().click();
  await expect(card(ann)).toHaveAttribute('data-user', m.bobId);
  await card(ann).locator('[data-action="profile-avatar"]').click();
  await expect(viewer(ann).locator('img:not([aria-hidden])')).toHaveAttribute('src', new RegExp(`${avatarUrl.replace(/[.]/gu, '\\.')}$`, 'u'));
  // Presses and Escape in the viewer are its own: the card waits under it.
  await viewer(ann).getByRole('button', { name: 'Закрыть' }).click();
  await expect(viewer(ann)).toHaveCount(0);
  await expect(card(ann)).toBeVisible();
  await card(ann).locator('[data-action="profile-avatar"]').click();
  await expect(viewer(ann)).toBeVisible();
  await ann.keyboard.press('Escape');
  await expect(viewer(ann)).toHaveCount(0);
  await expect(card(ann)).toBeVisible();
  await ann.keyboard.press('Escape');
  await expect(card(ann)).toHaveCount(0);

  // Without an avatar there is nothing to view; my own card offers my profile instead of messaging.
  await ann.locator(`[data-message-id] [data-avatar-of="${m.annId}"]`).first().click();
  await expect(card(ann)).toHaveAttribute('data-user', m.annId);
  await expect(card(ann).locator('[data-action="profile-avatar"]')).toHaveCount(0);
  await expect(card(ann).locator('[data-action="profile-message"]')).toHaveCount(0);
  await card(ann).getByRole('button', { name: 'Edit profile' }).click();
  await expect(card(ann)).toHaveCount(0);
  await expect(ann.locator('[data-region="settings-dialog"]')).toHaveAttribute('data-tab', 'profile');
});

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

for (const lang of ['en', 'ru'] as const) {
  test(`home pane and avatar viewer, ${lang}`, async ({ twoMembers }, info) => {
    const m = await twoMembers(`home-shot-${lang}`);
    await giveBobAnAvatar(m);
    await m.bobContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: 'a word from bob' } });
    const ann = await m.annContext.newPage();
    await ann.setViewportSize({ width: 1280, height: 800 });
    await ann.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    await ann.goto(`${serviceOrigin}/`);
    await ann.locator('[data-region="server-rail"] [data-home]').click();
    await expect(ann.locator('[data-region="pick-chat"]')).toBeVisible();
    await shot(ann, info, `${lang}-01-home-pick-chat`);
    await openChannel(ann, m);
    await ann.locator(`[data-message-id] [data-avatar-of="${m.bobId}"]`).first().click();
    await expect(card(ann).locator('[data-region="profile-loading"]')).toHaveCount(0);
    await shot(ann, info, `${lang}-02-card-with-avatar`);
    await card(ann).locator('[data-action="profile-avatar"]').click();
    await expect(viewer(ann).locator('img:not([aria-hidden])')).toBeVisible();
    await shot(ann, info, `${lang}-03-avatar-viewer`);
  });
}
