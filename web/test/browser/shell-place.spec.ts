// The rail, the column beside it and the main area show one place: pressing the open server's
// icon again closes its channel list without bringing in home, and every sign-in (also after
// signing out) opens the member's last place in all three alike.

import type { Page } from '@playwright/test';
import { expect, serviceOrigin, test } from './support/fake';
import { channelIds, PASSWORD, seedSpace, signIn } from './support/space';

const main = (page: Page) => page.locator('[data-region="main"]');
const column = (page: Page) => page.locator('[data-column]');

/** The column and the rail agree with what the main area shows. */
async function expectServerPlace(page: Page, serverId: string, channelId: string, list: 'channels' | 'closed'): Promise<void> {
  await expect(main(page)).toHaveAttribute('data-channel', channelId);
  await expect(column(page)).toHaveAttribute('data-column', list);
  await expect(page.locator('[data-region="home-sidebar"]')).toHaveCount(0);
  await expect(page.locator('[data-region="channel-sidebar"]')).toHaveCount(list === 'channels' ? 1 : 0);
  await expect(page.locator(`button[data-server="${serverId}"]`)).toHaveAttribute('aria-current', 'page');
  await expect(page.locator('button[data-home]')).not.toHaveAttribute('aria-current', 'page');
}

test('pressing the open server again closes its channel list; the channel and its address stay', async ({ page, context }) => {
  const space = await seedSpace('again');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.random}`);
  await expectServerPlace(page, space.serverId, channels.random!, 'channels');

  const icon = page.locator(`button[data-server="${space.serverId}"]`);
  await icon.click();
  await expectServerPlace(page, space.serverId, channels.random!, 'closed');
  await expect(page).toHaveURL(`${serviceOrigin}/s/${space.handle}/c/${channels.random}`);
  await icon.click();
  await expectServerPlace(page, space.serverId, channels.random!, 'channels');

  await page.locator('button[data-home]').click();
  await expect(page.locator('[data-region="home"]')).toBeVisible();
  await expect(column(page)).toHaveAttribute('data-column', 'home');
  await expect(page.locator('[data-region="channel-sidebar"]')).toHaveCount(0);
});

test('signing in, out and in again opens the last place in the column and the main area alike', async ({ page, context }) => {
  const space = await seedSpace('again-in');
  await page.addInitScript(() => localStorage.setItem('quorvale:lang', 'en'));
  const signInByForm = async () => {
    await expect(page.locator('[data-page="AuthPage"]').last()).toBeVisible();
    await page.getByLabel('Email', { exact: true }).fill(space.ann);
    await page.locator('form button[type="submit"]').click();
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.locator('form button[type="submit"]').click();
  };
  await page.goto(`${serviceOrigin}/login`);
  await signInByForm();
  // The sign-in's welcome shows once in the shell, and a reload does not bring it back.
  const welcome = page.getByRole('status').filter({ hasText: 'Welcome back!' });
  await expect(welcome).toBeVisible();
  await expect(welcome).toContainText('Everything is right where you left it');
  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toBeVisible();
  await expect(welcome).toHaveCount(0);
  const channels = await channelIds(context.request, space.serverId);
  await page.locator(`button[data-server="${space.serverId}"]`).click();
  await page.locator(`button[data-channel="${channels.random}"]`).click();
  await expectServerPlace(page, space.serverId, channels.random!, 'channels');

  for (const round of [1, 2]) {
    await page.locator('[data-region="user-panel"] button[aria-expanded]').click();
    await page.locator('[data-region="account-menu"] button[data-action="logout"]').click();
    await page.locator('[data-region="logout-confirm"] button[data-action="logout-confirm"]').click();
    await signInByForm();
    await expectServerPlace(page, space.serverId, channels.random!, 'channels');
    // The member presses the server they see: its list closes, home never comes in.
    await page.locator(`button[data-server="${space.serverId}"]`).click();
    await expectServerPlace(page, space.serverId, channels.random!, 'closed');
    await page.locator(`button[data-server="${space.serverId}"]`).click();
    await expectServerPlace(page, space.serverId, channels.random!, 'channels');
    test.info().annotations.push({ type: 'round', description: String(round) });
  }
});
