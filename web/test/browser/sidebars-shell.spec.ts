// The server sidebar and the activity list as a member meets them: the "Personal" and "Servers"
// labels, the floating tooltip beside an entry, the account menu with its custom status and the
// log-out that asks first, and the activity list collapsed, failed and read again. Photographed in
// both languages.

import type { Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

const TEXT = {
  en: { personal: 'Personal', servers: 'Servers', logoutQ: 'Log out?', logout: 'Log out', cancel: 'Cancel', notFound: 'Member not found' },
  ru: { personal: 'Личное', servers: 'Серверы', logoutQ: 'Выйти?', logout: 'Выйти', cancel: 'Отмена', notFound: 'Участник не найден' },
} as const;

for (const lang of ['en', 'ru'] as const) {
  test(`sidebars: labels, tooltip, account menu and log-out confirmation, activity collapse, ${lang}`, async ({ page, context }, info) => {
    const text = TEXT[lang];
    const space = await seedSpace(`side${lang}`);
    await signIn(context, space.ann);
    const channels = await channelIds(context.request, space.serverId);
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
    await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.general!);

    const rail = page.locator('[data-region="server-rail"]');
    await expect(rail.locator('[data-label="personal"]')).toHaveText(text.personal);
    await expect(rail.locator('[data-label="servers"] [data-label-text]')).toHaveText(text.servers);
    await expect(rail.locator('[data-label="servers"] [data-count]')).toHaveText('2');

    // Hovering an entry shows its name and sub-line 12 px to its right, centred on it.
    const icon = rail.locator(`button[data-server="${space.serverId}"]`);
    await icon.hover();
    const tip = page.locator('[data-region="rail-tooltip"]');
    await expect(tip).toContainText(`Club side${lang}`);
    const [iconBox, tipBox] = [await icon.boundingBox(), await tip.boundingBox()];
    expect(Math.round(tipBox!.x - (iconBox!.x + iconBox!.width))).toBe(12);
    expect(Math.abs(tipBox!.y + tipBox!.height / 2 - (iconBox!.y + iconBox!.height / 2))).toBeLessThan(1.5);
    await shot(page, info, `${lang}-01-rail-tooltip`);
    await page.mouse.move(700, 400);
    await expect(tip).toHaveCount(0);

    // The account menu: a custom status is saved with the current status and shown in the panel.
    const panel = page.locator('[data-region="user-panel"]');
    await panel.locator('button[aria-expanded]').click();
    const menu = page.locator('[data-region="account-menu"]');
    await expect(menu).toBeVisible();
    await menu.locator('[data-field="custom-status"]').fill('Back at five');
    await menu.locator('[data-field="custom-status"]').press('Enter');
    await expect(menu).toHaveCount(0);
    await expect(panel).toContainText('Back at five');

    // Log out asks first; Cancel keeps the member signed in.
    await panel.locator('button[aria-expanded]').click();
    await expect(menu.locator('[data-custom-status]')).toHaveText('Back at five');
    await menu.locator('[data-action="logout"]').click();
    const confirm = menu.locator('[data-region="logout-confirm"]');
    await expect(confirm).toContainText(text.logoutQ);
    await expect(confirm.locator('[data-action="logout-confirm"]')).toHaveText(text.logout);
    await expect(confirm.locator('[data-action="logout-cancel"]')).toHaveText(text.cancel);
    await shot(page, info, `${lang}-02-logout-confirm`);
    await confirm.locator('[data-action="logout-cancel"]').click();
    await expect(confirm).toHaveCount(0);
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
    await expect(page.locator('[data-region="shell"]')).toBeVisible();

    // The member search: "@" asks for the nickname; a miss says so.
    const activity = page.locator('[data-region="activity"]');
    const search = activity.locator('input[type="search"]');
    await expect(activity.locator('[data-region="member-list"] li')).toHaveCount(2);
    await search.fill('@bob');
    await expect(activity.locator('[data-region="member-list"] li')).toHaveCount(1);
    await search.fill('@nobody-here');
    await expect(activity.locator('[data-region="member-list"] li')).toHaveCount(0);
    await expect(activity).toContainText(text.notFound);
    await search.fill('');

    // The activity list collapses to its three figures and comes back.
    await activity.locator('[data-action="activity-collapse"]').click();
    await expect(activity).toHaveAttribute('data-collapsed', 'true');
    await expect(activity.locator('[data-metric]')).toHaveCount(3);
    await shot(page, info, `${lang}-03-activity-collapsed`);
    await activity.locator('[data-action="activity-expand"]').click();
    await expect(activity.locator('[data-region="member-list"]')).toBeVisible();
  });
}

test('a failed activity read says so and Retry reads it again with role badges; another server never shows this one\'s list', async ({ page, context }) => {
  const space = await seedSpace('actfail');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await page.addInitScript(() => localStorage.setItem('quorvale:lang', 'en'));
  let refuse = true;
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route(`**/api/servers/${space.serverId}/activity`, (route) => (refuse ? route.fulfill({ status: 500, body: '{"error":"down"}', contentType: 'application/json' }) : route.continue()));
  // Bob holds the server's "Member" role: his entry carries its badge once the list is read.
  const roles = (await (await context.request.get(`${serviceOrigin}/api/servers/${space.serverId}/roles`)).json()) as Array<{ id: string; name: string }>;
  const members = (await (await context.request.get(`${serviceOrigin}/api/servers/${space.serverId}/members`)).json()) as Array<{ userId: string; username: string }>;
  const bob = members.find((m) => m.username.startsWith('bob_'))!;
  const member = roles.find((r) => r.name === 'Member')!;
  expect((await context.request.put(`${serviceOrigin}/api/servers/${space.serverId}/members/${bob.userId}/roles`, { data: { roleIds: [member.id] } })).ok()).toBe(true);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channels.general}`);
  const activity = page.locator('[data-region="activity"]');
  await expect(activity).toHaveAttribute('data-activity', 'failed');
  await expect(activity.locator('[data-region="activity-failed"]')).toContainText('Could not load the data. Try again.');
  await expect(activity.locator('[data-region="no-activity"]')).toHaveCount(0);

  refuse = false;
  await activity.locator('[data-action="activity-retry"]').click();
  await expect(activity).toHaveAttribute('data-activity', 'loaded');
  await expect(activity.locator('[data-region="activity-failed"]')).toHaveCount(0);
  const badge = activity.locator(`[data-user="${bob.userId}"] [data-role-tag="Member"]`);
  await expect(badge).toHaveText('Member');
  await expect(badge).toHaveAttribute('title', 'Role: Member');

  await page.locator(`button[data-server="${space.secondServerId}"]`).click();
  await expect(activity).toHaveAttribute('data-server', space.secondServerId);
  await expect(activity).toHaveAttribute('data-activity', 'loaded');
  expect(errors).toEqual([]);
});
