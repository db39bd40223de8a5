// Touch gestures on messages in a phone-sized page with a touch screen: a swipe replies, one that
// starts at the screen's left edge does not, a double tap likes with ❤️ (the other member sees it),
// a long press opens the message's actions and reactions until a press elsewhere closes them, and
// an action chosen there acts once and closes them.

import type { CDPSession, Locator, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

type Point = { x: number; y: number };

async function touch(cdp: CDPSession, type: 'touchStart' | 'touchMove' | 'touchEnd', at?: Point): Promise<void> {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: at ? [{ x: at.x, y: at.y }] : [] });
}

/** A finger put down at `from` and drawn to `to` in small steps, then lifted. */
async function swipe(cdp: CDPSession, from: Point, to: Point): Promise<void> {
  await touch(cdp, 'touchStart', from);
  for (let i = 1; i <= 10; i++) await touch(cdp, 'touchMove', { x: from.x + ((to.x - from.x) * i) / 10, y: from.y + ((to.y - from.y) * i) / 10 });
  await touch(cdp, 'touchEnd');
}

async function middleOf(row: Locator): Promise<Point> {
  const box = (await row.locator('[data-message-body]').boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The first height from `y` down where a touch 30 px from the left edge lands on no control. */
async function plainEdgeBelow(page: Page, y: number): Promise<number> {
  return page.evaluate((from) => {
    for (let at = from; at < window.innerHeight - 120; at += 4) {
      const clear = [-16, 0, 16].every((dy) => !document.elementFromPoint(30, at + dy)?.closest('button, a, input, textarea, [role="button"]'));
      if (clear) return at;
    }
    throw new Error('no plain point at the edge');
  }, y);
}

async function open(page: Page, nickname: string, otherId: string): Promise<void> {
  await page.goto(`${serviceOrigin}/@${nickname.toLowerCase()}`);
  await expect(page.locator('[data-region="dm"]')).toHaveAttribute('data-user', otherId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

test('swipe to reply, double tap to like and long press for the actions, on a touch screen', async ({ twoMembers }) => {
  const m = await twoMembers('gestures', { ann: PHONE });
  const start = Date.now() - 600_000;
  const { ids } = await shared.seedDm(m.annId, m.bobId, [
    { authorId: m.bobId, content: 'swipe me to answer', timestamp: new Date(start).toISOString() },
    { authorId: m.annId, content: 'my own words', timestamp: new Date(start + 60_000).toISOString() },
  ]);
  const nickname = ((await (await m.bobContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
  const ann = await m.annContext.newPage();
  await open(ann, nickname, m.bobId);
  const cdp = await ann.context().newCDPSession(ann);
  const dm = ann.locator('[data-region="dm"]');
  const bobs = dm.locator(`[data-message-id="${ids[0]}"]`);
  const mine = dm.locator(`[data-message-id="${ids[1]}"]`);
  const replyBar = dm.locator('[data-region="reply-bar"]');

  // From the screen's left edge the swipe is the back gesture: no reply, the conversation is left.
  // It starts beside the message's text, below the avatar (a control that keeps its own touches).
  let at = await middleOf(bobs);
  const beside = await plainEdgeBelow(ann, at.y);
  await swipe(cdp, { x: 30, y: beside }, { x: 150, y: beside });
  await expect(replyBar).toHaveCount(0);
  await expect(ann.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'home');
  await open(ann, nickname, m.bobId);
  at = await middleOf(bobs);
  // The other member's message to the right: a reply to it, the composer focused.
  await swipe(cdp, { x: 80, y: at.y }, { x: 200, y: at.y + 3 });
  await expect(replyBar).toContainText('bob_');
  await expect(dm.getByTestId('composer-input')).toBeFocused();

  // My own message goes to the left; to the right it does nothing.
  const own = await middleOf(mine);
  await swipe(cdp, { x: 150, y: own.y }, { x: 280, y: own.y });
  await expect(replyBar).toContainText('bob_');
  await swipe(cdp, { x: 300, y: own.y }, { x: 180, y: own.y });
  await expect(replyBar).toContainText('ann_');

  // Two quick taps on the message like it with ❤️, for both members.
  // Bob has the conversation open and sees Ann's heart arrive on his message.
  const annNickname = ((await (await m.annContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
  const bob = await m.bobContext.newPage();
  await open(bob, annNickname, m.annId);
  await expect(bob.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await ann.touchscreen.tap(at.x, at.y);
  await ann.touchscreen.tap(at.x, at.y);
  await expect(bobs.locator('button[aria-pressed="true"]', { hasText: '❤️' })).toBeVisible();
  await expect(bob.locator(`[data-region="dm"] [data-message-id="${ids[0]}"] button`, { hasText: '❤️' })).toContainText('1');
  await bob.close();

  // A held finger opens the actions and the reactions; a press elsewhere closes them.
  await touch(cdp, 'touchStart', at);
  await expect(bobs).toHaveAttribute('data-actions-open', 'true');
  await touch(cdp, 'touchEnd');
  await expect(bobs.getByRole('toolbar')).toBeVisible();
  await expect(bobs.getByRole('dialog')).toBeVisible();
  await ann.touchscreen.tap(200, 120);
  await expect(bobs).not.toHaveAttribute('data-actions-open', 'true');
  await expect(bobs.getByRole('dialog')).toHaveCount(0);

  // An action chosen from the sheet acts and closes it: Reply answers and focuses the composer.
  // The reply bar still answers my own message from the swipe above.
  await expect(replyBar).toContainText('ann_');
  await touch(cdp, 'touchStart', at);
  await expect(bobs).toHaveAttribute('data-actions-open', 'true');
  await touch(cdp, 'touchEnd');
  await bobs.getByRole('toolbar').getByRole('button', { name: 'Reply' }).tap();
  await expect(bobs).not.toHaveAttribute('data-actions-open', 'true');
  await expect(replyBar).toContainText('bob_');
  await expect(dm.getByTestId('composer-input')).toBeFocused();

  // A tap acts once: React toggles the picker on the finger's lift, and the click of the same tap
  // is not a second press that would open it again.
  await touch(cdp, 'touchStart', at);
  await expect(bobs).toHaveAttribute('data-actions-open', 'true');
  await touch(cdp, 'touchEnd');
  await expect(bobs.getByRole('dialog')).toBeVisible();
  await bobs.getByRole('toolbar').getByRole('button', { name: 'React' }).tap();
  await expect(bobs.getByRole('dialog')).toHaveCount(0);
  await expect(bobs).toHaveAttribute('data-actions-open', 'true');
});
