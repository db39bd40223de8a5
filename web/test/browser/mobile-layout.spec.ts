// The phone layout in a phone-sized page with a touch screen: the composer's Enter key breaks the
// line and only the send button sends.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

async function nicknameOf(page: Page): Promise<string> {
  return ((await (await page.context().request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

test('on a phone Enter starts a new line and the send button sends', async ({ twoMembers }) => {
  const m = await twoMembers('phone-composer', { ann: PHONE });
  await shared.seedDm(m.annId, m.bobId, [{ authorId: m.bobId, content: 'hello from bob', timestamp: new Date(Date.now() - 60_000).toISOString() }]);
  const bob = await m.bobContext.newPage();
  const nickname = await nicknameOf(bob);
  await bob.close();
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/@${nickname.toLowerCase()}`);
  const dm = ann.locator('[data-region="dm"]');
  await expect(dm).toHaveAttribute('data-user', m.bobId);
  const input = dm.getByTestId('composer-input');
  await input.tap();
  await input.pressSequentially('first line');
  await input.press('Enter');
  await input.pressSequentially('second line');
  await expect(input).toHaveValue('first line\nsecond line');
  await expect(dm.locator('[data-message-id]', { hasText: 'second line' })).toHaveCount(0);
  await dm.getByTestId('composer-send').tap();
  await expect(dm.locator('[data-message-id]', { hasText: 'second line' })).toBeVisible();
  await expect(input).toHaveValue('');
});
