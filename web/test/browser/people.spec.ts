// People between two members against the fake service: a friend request found by handle, seen
// live and accepted, after which each is the other's friend and they can write; the profile card
// from the member list, the timeline and a call's people, opening the conversation and blocking;
// the welcome screen of a new member; the friend-invite link without its token. Screenshots of
// the welcome screen, the friends dialog and a profile card in both languages.

import type { Page, TestInfo } from '@playwright/test';
import { serviceOrigin, shared, uniqueEmail } from './support/fake';
import { PASSWORD, signIn } from './support/space';
import { expect, test, type TwoMembers } from './support/twoMembers';

const toast = (page: Page, text: string | RegExp) => page.locator('[data-kind="toast"]').filter({ hasText: text });
const modal = (page: Page) => page.locator('[data-region="friend-modal"]');
const card = (page: Page) => page.locator('[data-region="profile-card"]');
const dm = (page: Page) => page.locator('[data-region="dm"]');

async function nicknameOf(m: TwoMembers, who: 'ann' | 'bob'): Promise<string> {
  const context = who === 'ann' ? m.annContext : m.bobContext;
  return ((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

async function openHome(page: Page): Promise<void> {
  await page.goto(`${serviceOrigin}/`);
  await page.locator('[data-region="server-rail"] [data-home]').click();
  await expect(page.locator('[data-region="conversation-list"]')).toBeVisible();
}

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

test('a friend request found by handle is seen live and accepted; both are friends and can write', async ({ twoMembers }) => {
  const m = await twoMembers('ppl-friends');
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await openHome(ann);
  await openHome(bob);

  await ann.locator('[data-region="conversation-list"] header').getByRole('button', { name: 'Add friend' }).click();
  await expect(modal(ann).getByRole('dialog', { name: 'Friends' })).toBeVisible();
  const field = modal(ann).getByPlaceholder('Nickname or email');
  await expect(field).toBeFocused();
  // One letter after the "@" is too little; the service is not asked.
  const since = (await shared.log({ path: '/api/friends/search' })).at(-1)?.seq ?? 0;
  await field.fill('@b');
  await field.press('Enter');
  await expect(modal(ann).getByText('Enter at least 2 characters')).toBeVisible();
  const bobNick = await nicknameOf(m, 'bob');
  await field.fill(`@${bobNick}`);
  await field.press('Enter');
  const result = modal(ann).locator(`[data-region="friend-results"] [data-user="${m.bobId}"]`);
  await expect(result).toContainText(`@${bobNick}`);
  // The "@" stays in the one request that was sent.
  const searched = (await shared.log({ since, path: '/api/friends/search' })).map((e) => new URL(e.url).searchParams.get('q'));
  expect(searched).toEqual([`@${bobNick}`]);
  await result.getByRole('button', { name: 'Add' }).click();
  await expect(result.locator('[data-relation="outgoing_pending"]')).toHaveText('Request sent');

  // Bob hears of it at once: a toast, and the count on his home's add button.
  await expect(toast(bob, /sent you a friend request/)).toHaveCount(1);
  const requests = bob.locator('[data-region="conversation-list"] header').getByRole('button', { name: '1 friend requests' });
  await expect(requests).toBeVisible();
  // The request's notification leads to the dialog's requests, from anywhere.
  await bob.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}?friends=requests`);
  await expect(modal(bob).getByRole('tab', { name: /Requests/ })).toHaveAttribute('aria-selected', 'true');
  await expect(bob).toHaveURL(`${serviceOrigin}/`);
  const request = modal(bob).locator(`[data-region="friend-requests"] [data-user="${m.annId}"]`);
  await expect(request).toBeVisible();
  await request.getByRole('button', { name: 'Accept' }).click();
  await expect(toast(bob, 'You are now friends!')).toHaveCount(1);
  await expect(modal(bob)).toHaveCount(0);
  await expect(dm(bob)).toHaveAttribute('data-user', m.annId);

  // Ann's home lists Bob among her friends, and she writes to him from there.
  await ann.keyboard.press('Escape');
  await expect(modal(ann)).toHaveCount(0);
  const friend = ann.locator(`[data-region="friends"] [data-user="${m.bobId}"]`);
  await expect(friend).toBeVisible();
  await friend.click();
  await expect(dm(ann)).toHaveAttribute('data-user', m.bobId);
  await dm(ann).getByTestId('composer-input').fill('glad we are friends');
  await dm(ann).getByTestId('composer-input').press('Enter');
  await expect(dm(bob).locator('[data-message-id]').filter({ hasText: 'glad we are friends' })).toHaveCount(1);
});

test('the profile card opens beside the member list and the timeline, messages, and blocks', async ({ twoMembers }) => {
  const m = await twoMembers('ppl-card');
  const sent = await m.bobContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: 'hello from bob' } });
  expect(sent.ok()).toBe(true);
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await ann.setViewportSize({ width: 1280, height: 800 });
  await ann.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}`);
  await bob.goto(`${serviceOrigin}/@${(await nicknameOf(m, 'ann')).toLowerCase()}`);
  await expect(dm(bob)).toHaveAttribute('data-user', m.annId);

  // From the member list at the window's right edge the card opens to the left of its row.
  const entry = ann.locator(`[data-region="member-list"] [data-user="${m.bobId}"]`);
  await entry.click();
  await expect(card(ann)).toHaveAttribute('data-user', m.bobId);
  await expect(card(ann)).toContainText(await nicknameOf(m, 'bob'));
  await expect(card(ann).locator('[data-region="profile-loading"]')).toHaveCount(0);
  const [cardBox, entryBox] = [await card(ann).boundingBox(), await entry.boundingBox()];
  expect(cardBox!.x + cardBox!.width).toBeLessThanOrEqual(entryBox!.x);
  // Bob is online (his page is open), and not yet a friend.
  await expect(card(ann).locator('[data-status-pill]')).toHaveAttribute('data-status-pill', 'online');
  await expect(card(ann).getByRole('button', { name: 'Add friend' })).toBeVisible();
  await card(ann).getByRole('button', { name: 'Message' }).click();
  await expect(card(ann)).toHaveCount(0);
  await expect(dm(ann)).toHaveAttribute('data-user', m.bobId);

  // Back in the channel, Bob's avatar in the timeline opens it again; a press outside closes it.
  await ann.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}`);
  const avatar = ann.locator(`[data-message-id] [data-avatar-of="${m.bobId}"]`).first();
  await avatar.click();
  await expect(card(ann)).toHaveAttribute('data-user', m.bobId);
  await ann.mouse.click(5, 400);
  await expect(card(ann)).toHaveCount(0);
  await avatar.click();
  await card(ann).getByRole('button', { name: 'Block' }).click();
  await expect(card(ann)).toHaveCount(0);
  await expect(toast(ann, 'User blocked')).toHaveCount(1);

  // Bob's conversation with Ann now says he cannot write, and the service refuses him.
  await expect(dm(bob).locator('[data-region="dm-blocked"]')).toBeVisible();
  const refused = await m.bobContext.request.post(`${serviceOrigin}/api/dm/${m.annId}/messages`, { data: { content: 'still there?' } });
  expect(refused.status()).toBe(403);

  // The card shows the block, and unblocking lifts it.
  await avatar.click();
  await card(ann).getByRole('button', { name: 'Unblock' }).click();
  await expect(toast(ann, 'User unblocked')).toHaveCount(1);
  await expect(dm(bob).locator('[data-region="dm-blocked"]')).toHaveCount(0);
});

test('a new member is welcomed: message someone opens the friends dialog, an invite is joined by its code, skip is kept', async ({ page, context }) => {
  const email = uniqueEmail('ppl-new');
  await shared.seed({ users: [{ email, password: PASSWORD, nickname: `new_${Date.now().toString(36).slice(-6)}` }] });
  await signIn(context, email);
  await page.goto(`${serviceOrigin}/`);
  const welcome = page.locator('[data-region="welcome"]');
  await expect(welcome.getByRole('heading', { name: 'Welcome to Quorvale' })).toBeVisible();
  await expect(welcome.locator('[data-start="dm"]')).toBeVisible();
  await expect(welcome.locator('[data-start="invite"]')).toBeVisible();

  await welcome.getByRole('button', { name: /Message someone/ }).press('Enter');
  await expect(modal(page).getByRole('tab', { name: 'Find' })).toHaveAttribute('aria-selected', 'true');
  await expect(modal(page).locator('[data-region="friend-invite-link"] [data-link]')).toHaveText(new RegExp(`^${serviceOrigin}/friend/[0-9a-f]{32}$`));
  await modal(page).getByRole('tab', { name: /Requests/ }).click();
  await expect(modal(page).getByText('No incoming requests')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(modal(page)).toHaveCount(0);

  await welcome.getByRole('button', { name: /I have an invite/ }).click();
  await welcome.getByPlaceholder('Paste an invite link').fill('https://elsewhere.example/invite/Ab_9-z?from=mail');
  await welcome.getByRole('button', { name: 'Join', exact: true }).click();
  await expect(page).toHaveURL(`${serviceOrigin}/invite/Ab_9-z`);

  await page.goto(`${serviceOrigin}/`);
  await page.locator('[data-region="welcome"] [data-action="welcome-skip"]').click();
  await expect(page.locator('[data-region="welcome"]')).toHaveCount(0);
  await page.reload();
  await expect(page.locator('[data-region="conversation-list"]')).toBeVisible();
  await expect(page.locator('[data-region="welcome"]')).toHaveCount(0);
});

test('without its token the friend-invite link is not shown and cannot be copied; a reset brings it', async ({ page, context }) => {
  const email = uniqueEmail('ppl-token');
  await shared.seed({ users: [{ email, password: PASSWORD }] });
  await signIn(context, email);
  await page.addInitScript((key) => localStorage.setItem(key, '1'), `quorvale.onboarded.${((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { id: string }).id}`);
  // The dialog's one read of the token fails.
  await shared.fault({ path: '/api/me/friend-invite', method: 'GET', status: 500, error: 'boom', times: 1 });
  {
    await page.goto(`${serviceOrigin}/`);
    await page.locator('[data-region="conversation-list"] header').getByRole('button', { name: 'Add friend' }).click();
    const link = modal(page).locator('[data-region="friend-invite-link"]');
    await expect(link.getByRole('button', { name: 'Copy' })).toBeDisabled();
    await expect(link.locator('[data-link]')).toHaveCount(0);
    await expect(link).not.toContainText('/friend/');
    await link.getByRole('button', { name: 'Reset link' }).click();
    await expect(link.locator('[data-link]')).toHaveText(new RegExp(`/friend/[0-9a-f]{32}$`));
    await expect(link.getByRole('button', { name: 'Copy' })).toBeEnabled();
  }
});

for (const lang of ['en', 'ru'] as const) {
  test(`people screens, ${lang}`, async ({ twoMembers, browser }, info) => {
    const m = await twoMembers(`ppl-shot-${lang}`);
    await m.bobContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: 'a word from bob' } });
    const setup = (l: string) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    };
    // A new member's home.
    const fresh = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const email = uniqueEmail(`ppl-shot-new-${lang}`);
      await shared.seed({ users: [{ email, password: PASSWORD, nickname: `nova_${lang}_${Date.now().toString(36).slice(-5)}` }] });
      await signIn(fresh, email);
      const page = await fresh.newPage();
      await page.addInitScript(setup, lang);
      await page.goto(`${serviceOrigin}/`);
      await expect(page.locator('[data-region="welcome"]')).toBeVisible();
      await shot(page, info, `${lang}-01-welcome`);
    } finally {
      await fresh.close();
    }

    const ann = await m.annContext.newPage();
    await ann.setViewportSize({ width: 1280, height: 800 });
    await ann.addInitScript(setup, lang);
    // Bob's page is open and connected, so his card says online.
    const bob = await m.bobContext.newPage();
    await bob.goto(`${serviceOrigin}/`);
    await expect(bob.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
    await ann.goto(`${serviceOrigin}/s/${m.space.handle}/c/${m.channels.general}`);
    await ann.locator(`[data-message-id] [data-avatar-of="${m.bobId}"]`).first().click();
    await expect(card(ann).locator('[data-region="profile-loading"]')).toHaveCount(0);
    await expect(card(ann).locator('[data-status-pill]')).toHaveAttribute('data-status-pill', 'online');
    await shot(ann, info, `${lang}-02-profile-card`);
    await ann.keyboard.press('Escape');

    await ann.locator('[data-region="server-rail"] [data-home]').click();
    await ann.locator('[data-region="conversation-list"] header button').last().click();
    await modal(ann).getByRole('textbox').fill(await nicknameOf(m, 'bob'));
    await modal(ann).getByRole('textbox').press('Enter');
    await expect(modal(ann).locator(`[data-user="${m.bobId}"]`)).toBeVisible();
    await shot(ann, info, `${lang}-03-friends-dialog`);
  });
}
