// Server actions with two members: looking at a public server before joining it, joining and
// leaving it, deleting a server, and channels made and removed under the service's rights, each
// followed by the other member through the gateway.

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { channelIds, type Space } from './support/space';
import { expect, test } from './support/twoMembers';

async function open(page: Page, path: string): Promise<void> {
  await page.addInitScript(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', /.+/);
}

/** A public server of Ann's that Bob has not joined, with one message in it. */
async function openServer(space: Space, ann: BrowserContext, tag: string): Promise<{ id: string; handle: string; name: string; welcome: string }> {
  const handle = `open_${tag}_${Date.now().toString(36)}`.slice(0, 32);
  const name = `Open ${tag}`;
  const ids = await shared.seed({ users: [], servers: [{ name, ownerEmail: space.ann, username: handle, isPublic: true, channels: [{ name: 'welcome' }, { name: 'Stage', type: 'voice' }] }] });
  const id = ids.servers[name]!;
  const welcome = (await channelIds(ann.request, id)).welcome!;
  const posted = await ann.request.post(`${serviceOrigin}/api/channels/${welcome}/messages`, { data: { content: 'welcome, visitors' } });
  expect(posted.ok()).toBe(true);
  return { id, handle, name, welcome };
}

const rail = (page: Page, serverId: string) => page.locator(`[data-region="server-rail"] [data-server="${serverId}"]`);
const sidebarChannel = (page: Page, name: string) => page.locator('[data-region="channel-sidebar"] [data-channel]').filter({ hasText: name });
const toast = (page: Page, text: string) => page.locator('[data-kind="toast"]').filter({ hasText: text });
const activityLine = (page: Page) => page.locator('[data-region="activity"] p').first();

async function accountMenu(page: Page): Promise<void> {
  await page.locator('[data-region="user-panel"] button[aria-expanded]').click();
}

test('a public server is previewed, joined and left; the owner follows the members coming and going', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels, bobId } = await twoMembers('srv-join');
  const pub = await openServer(space, ann, 'join');
  const annPage = await ann.newPage();
  await open(annPage, `/s/${pub.handle}/c/${pub.welcome}`);
  await expect(activityLine(annPage)).toHaveText('1 of 1 online');

  const bobPage = await bob.newPage();
  const since = (await shared.log({ path: `/api/servers/${pub.id}` })).at(-1)?.seq ?? 0;
  await open(bobPage, `/s/${pub.handle}`);
  // The visitor reads the server through its preview and its channel through the preview path.
  const banner = bobPage.locator('[data-region="preview-banner"]');
  await expect(banner).toContainText('Public server preview');
  await expect(banner).toContainText(`Join “${pub.name}” to send messages and use voice channels`);
  await expect(bobPage.locator('[data-message-id]').filter({ hasText: 'welcome, visitors' })).toHaveCount(1);
  await expect(bobPage).toHaveURL(new RegExp(`/s/${pub.handle}/c/${pub.welcome}$`));
  await expect(rail(bobPage, pub.id)).toHaveCount(0);
  const reads = (await shared.log({ since, path: `/api/servers/${pub.id}` })).map((e) => `${e.method} ${e.path}`);
  expect(reads).toContain(`GET /api/servers/${pub.id}/preview`);
  expect(reads).toContain(`GET /api/servers/${pub.id}/channels/${pub.welcome}/preview-messages`);

  await banner.getByRole('button', { name: 'Join' }).click();
  await expect(bobPage.getByText("You're in!")).toBeVisible();
  await expect(bobPage.getByText(`Opening “${pub.name}”…`)).toBeVisible();
  await expect(banner).toHaveCount(0);
  await expect(rail(bobPage, pub.id)).toHaveCount(1);
  await expect(bobPage).toHaveURL(new RegExp(`/s/${pub.handle}/c/${pub.welcome}$`));
  await expect(bobPage.locator('[data-message-id]').filter({ hasText: 'welcome, visitors' })).toHaveCount(1);
  // The owner's panel takes the new member from the service's pulse.
  await expect(activityLine(annPage)).toHaveText('2 of 2 online');
  await expect(annPage.locator(`[data-region="member-list"] [data-user="${bobId}"]`)).toHaveCount(1);
  // As a member now, Bob's message reaches Ann live.
  await bobPage.getByText("You're in!").click();
  const sent = await bob.request.post(`${serviceOrigin}/api/channels/${pub.welcome}/messages`, { data: { content: 'glad to be here' } });
  expect(sent.ok()).toBe(true);
  await expect(annPage.locator('[data-message-id]').filter({ hasText: 'glad to be here' })).toHaveCount(1);

  // Leaving: the selection moves to the first server left, and the owner sees one member again.
  await expect(bobPage.getByText("You're in!")).toHaveCount(0);
  await accountMenu(bobPage);
  await bobPage.locator('[data-action="leave-server"]').click();
  const dialog = bobPage.getByRole('dialog', { name: 'Leave server?' });
  await expect(dialog).toContainText(`Are you sure you want to leave “${pub.name}”?`);
  await dialog.getByRole('button', { name: 'Leave' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(toast(bobPage, `You left the server "${pub.name}"`)).toHaveCount(1);
  await expect(rail(bobPage, pub.id)).toHaveCount(0);
  await expect(bobPage).toHaveURL(new RegExp(`/s/${space.handle}/c/${channels.general}$`));
  await expect(bobPage.locator('[data-region="main"]')).toHaveAttribute('data-channel', channels.general!);
  await expect(activityLine(annPage)).toHaveText('1 of 1 online');
  await expect(annPage.locator(`[data-region="member-list"] [data-user="${bobId}"]`)).toHaveCount(0);
});

test('channels are made and removed by those with the right, and both members follow', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('srv-chan');
  const annPage = await ann.newPage();
  const bobPage = await bob.newPage();
  await open(annPage, `/s/${space.handle}/c/${channels.general}`);
  await open(bobPage, `/s/${space.handle}/c/${channels.general}`);

  // A member without the right is offered nothing, and the service refuses the call anyway.
  await expect(bobPage.locator('[data-action="create-channel"]')).toHaveCount(0);
  const refused = await bob.request.post(`${serviceOrigin}/api/servers/${space.serverId}/channels`, { data: { name: 'sneaky', type: 'text' } });
  expect(refused.status()).toBe(403);
  expect(await refused.json()).toEqual({ error: 'not allowed to manage channels' });

  // The owner: an empty name is caught in the dialog, a refusal shows the service's words there.
  await annPage.locator('[data-action="create-channel"]').click();
  const dialog = annPage.getByRole('dialog', { name: 'Create channel' });
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Enter a channel name');
  await shared.fault({ path: `/api/servers/${space.serverId}/channels`, method: 'POST', status: 403, error: 'not allowed to manage channels', times: 1 });
  await dialog.getByLabel('Name').fill('plans');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('You do not have permission to manage channels');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog).toHaveCount(0);
  // A text channel is opened at once and placed with the text channels, on both sides.
  const plans = (await channelIds(ann.request, space.serverId)).plans!;
  await expect(annPage.locator('[data-region="main"]')).toHaveAttribute('data-channel', plans);
  await expect(annPage.locator('[data-region="channel-sidebar"] [data-category="text"]')).toContainText('plans');
  await expect(bobPage.locator('[data-region="channel-sidebar"] [data-category="text"]')).toContainText('plans');

  await annPage.locator('[data-action="create-channel"]').click();
  await dialog.getByRole('button', { name: 'Voice' }).click();
  await dialog.getByLabel('Name').fill('Stage');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(annPage.locator('[data-region="main"]')).toHaveAttribute('data-channel', plans);
  for (const page of [annPage, bobPage]) await expect(page.locator('[data-region="channel-sidebar"] [data-category="voice"]')).toContainText('Stage');

  // Removing a channel: refused to the member, done by the owner, gone for both.
  const bobDelete = await bob.request.delete(`${serviceOrigin}/api/channels/${plans}`);
  expect(bobDelete.status()).toBe(403);
  await bobPage.locator(`[data-region="channel-sidebar"] [data-channel="${plans}"]`).click();
  await expect(bobPage.locator('[data-region="main"]')).toHaveAttribute('data-channel', plans);
  const annDelete = await ann.request.delete(`${serviceOrigin}/api/channels/${plans}`);
  expect(annDelete.ok()).toBe(true);
  for (const page of [annPage, bobPage]) await expect(sidebarChannel(page, 'plans')).toHaveCount(0);
  await expect(sidebarChannel(bobPage, 'random')).toHaveCount(1);
});

test('the owner deletes a server from the account menu; the member loses it too', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('srv-del');
  const lobby = (await channelIds(ann.request, space.secondServerId)).lobby!;
  const annPage = await ann.newPage();
  const bobPage = await bob.newPage();
  await open(annPage, `/s/${space.secondHandle}/c/${lobby}`);
  await open(bobPage, `/s/${space.secondHandle}/c/${lobby}`);
  await accountMenu(annPage);
  await annPage.locator('[data-action="delete-server"]').click();
  const dialog = annPage.getByRole('dialog', { name: 'Delete server?' });
  await expect(dialog).toContainText('will be deleted for all members. This cannot be undone.');
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(rail(annPage, space.secondServerId)).toHaveCount(0);
  await expect(annPage).toHaveURL(new RegExp(`/s/${space.handle}/c/${channels.general}$`));
  await expect(rail(bobPage, space.secondServerId)).toHaveCount(0);
  await expect(rail(bobPage, space.serverId)).toHaveCount(1);
});

test('the open server’s panel shows role tags, and a quick switch never shows the last server’s figures', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels, bobId } = await twoMembers('srv-panel');
  const role = await ann.request.post(`${serviceOrigin}/api/servers/${space.serverId}/roles`, { data: { name: 'Mod', color: '#e67e22' } });
  const { id: roleId } = (await role.json()) as { id: string };
  expect((await ann.request.put(`${serviceOrigin}/api/servers/${space.serverId}/members/${bobId}/roles`, { data: { roleIds: [roleId] } })).ok()).toBe(true);
  for (let i = 0; i < 3; i++) expect((await bob.request.post(`${serviceOrigin}/api/channels/${channels.general}/messages`, { data: { content: `hello ${i}` } })).ok()).toBe(true);
  const page = await ann.newPage();
  await open(page, `/s/${space.handle}/c/${channels.general}`);
  const bobEntry = page.locator(`[data-region="member-list"] [data-user="${bobId}"]`);
  await expect(bobEntry.locator('[data-role-tag]')).toHaveText('Mod');
  await expect(bobEntry).toContainText('3 msg.');
  await expect(page.locator('[data-region="activity"]')).toContainText('3 messages this week');

  await rail(page, space.secondServerId).click();
  await expect(page.locator('[data-region="activity"]')).toHaveAttribute('data-server', space.secondServerId);
  await expect(bobEntry).toContainText('0 msg.');
  // The club's panel answers slowly; the member is in the hall again before they arrive.
  await shared.fault({ path: `/api/servers/${space.serverId}/`, prefix: true, method: 'GET', delayMs: 1200, times: 4 });
  const late = page.waitForResponse((r) => r.url().includes(`/api/servers/${space.serverId}/activity`));
  const lateTags = page.waitForResponse((r) => r.url().includes(`/api/servers/${space.serverId}/role-tags`));
  await rail(page, space.serverId).click();
  await rail(page, space.secondServerId).click();
  await Promise.all([late, lateTags]);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await expect(page.locator('[data-region="activity"]')).toHaveAttribute('data-server', space.secondServerId);
  await expect(bobEntry).toContainText('0 msg.');
  await expect(bobEntry.locator('[data-role-tag]')).toHaveCount(0);
  await expect(page.locator('[data-region="activity"]')).not.toContainText('messages this week');
});
