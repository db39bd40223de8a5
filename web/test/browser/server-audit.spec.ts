// The audit log with two members: the owner's actions just taken are listed newest first, the
// newest page of a long history; a member without the right sees an empty log, and a failed read
// is an error with a retry, not an empty log. Screenshots in both languages.

import type { APIRequestContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { openAccessTool, openMemberPage, shot } from './support/memberPage';
import { expect, test } from './support/twoMembers';

/** The audit tool: from the server settings for a member who may, by the client's request for anyone else. */
const openAudit = (page: Page, serverId: string, viaSettings = true) =>
  openAccessTool(page, 'audit', viaSettings ? undefined : { event: 'quorvale:open-audit-log', detail: { serverId } });

const view = (page: Page) => page.locator('[data-region="audit"]');
const rows = (page: Page) => view(page).locator('li[data-action]');

async function ok(request: APIRequestContext, method: 'post' | 'put', path: string, data: unknown): Promise<Record<string, unknown>> {
  const answer = await request[method](`${serviceOrigin}/api${path}`, { data });
  expect(answer.ok(), `${method} ${path}`).toBe(true);
  return (await answer.json()) as Record<string, unknown>;
}

/** A channel, a role given to Bob, and the role's rights changed: what the log should show. */
async function manage(ann: APIRequestContext, serverId: string, bobId: string): Promise<{ channelId: string; roleId: string }> {
  const channel = await ok(ann, 'post', `/servers/${serverId}/channels`, { name: 'audit-room', type: 'text' });
  const role = await ok(ann, 'post', `/servers/${serverId}/roles`, { name: 'Scribes', color: '#a3d65f' });
  await ok(ann, 'put', `/servers/${serverId}/members/${bobId}/roles`, { roleIds: [role.id] });
  await ok(ann, 'put', `/servers/${serverId}/roles/${String(role.id)}`, { name: 'Scribes', color: '#a3d65f', canPinMessages: true });
  return { channelId: String(channel.id), roleId: String(role.id) };
}

test('the owner sees the actions just taken, newest first; a member without the right sees none; a failed read offers a retry', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, bobId } = await twoMembers('audit');
  const id = space.serverId;
  const { channelId, roleId } = await manage(ann.request, id, bobId);

  const page = await ann.newPage();
  await openMemberPage(page, `/s/${space.handle}`);
  await openAudit(page, id);
  await expect(view(page)).toHaveAttribute('data-state', 'events');
  await expect(view(page).locator('h1')).toHaveText('Audit log');
  await expect(rows(page).first()).toBeVisible();
  const actions = await rows(page).evaluateAll((els) => els.map((el) => el.getAttribute('data-action')));
  expect(actions.slice(0, 4)).toEqual(['role.update', 'member.roles.update', 'role.create', 'channel.create']);

  const roleRow = rows(page).filter({ hasText: 'Role created' });
  await expect(roleRow).toContainText('A new server role was added');
  await expect(roleRow).toContainText('just now');
  await expect(roleRow.locator('dl')).toContainText('Role');
  await expect(roleRow.locator('[data-item="id"] dd')).toHaveText(roleId.slice(0, 8));
  const channelRow = rows(page).filter({ hasText: 'Channel created' });
  await expect(channelRow.locator('[data-item="id"] dd')).toHaveText(channelId.slice(0, 8));
  await expect(channelRow.locator('dl')).toContainText('Channel');
  await expect(rows(page).filter({ hasText: 'Member roles changed' }).locator('dl')).toContainText('Member');

  // A long history arrives a page at a time: the view shows the newest page.
  for (let i = 0; i < 50; i++) await ok(ann.request, 'post', `/servers/${id}/channels`, { name: `bulk-${i}`, type: 'text' });
  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await openAudit(page, id);
  await expect(view(page)).toHaveAttribute('data-state', 'events');
  await expect(rows(page)).toHaveCount(50);
  await expect(rows(page).filter({ hasText: 'Role created' })).toHaveCount(0);

  // A failed read is an error with a retry, not an empty history.
  await shared.fault({ method: 'GET', path: `/api/servers/${id}/audit`, status: 500, times: 1 });
  await page.locator('[data-region="channel-sidebar"] [data-channel]').filter({ hasText: 'general' }).first().click();
  await expect(view(page)).toHaveCount(0);
  await openAudit(page, id);
  await expect(view(page)).toHaveAttribute('data-state', 'failed');
  await expect(view(page).locator('[data-region="audit-empty"]')).toHaveCount(0);
  await view(page).getByRole('button', { name: 'Retry' }).click();
  await expect(view(page)).toHaveAttribute('data-state', 'events');
  await expect(rows(page)).toHaveCount(50);

  // Bob may not view the log: the service refuses him, and the view shows an empty log.
  const bobPage = await bob.newPage();
  await openMemberPage(bobPage, `/s/${space.handle}`);
  await expect(bobPage.locator('[data-region="channel-sidebar"]')).toBeVisible();
  await expect(bobPage.locator('[data-action="open-server-settings"]')).toHaveCount(0);
  await openAudit(bobPage, id, false);
  await expect(view(bobPage)).toHaveAttribute('data-state', 'events');
  await expect(view(bobPage).locator('[data-region="audit-empty"]')).toHaveText('•No events yet');
  await expect(rows(bobPage)).toHaveCount(0);
});

for (const lang of ['en', 'ru'] as const) {
  test(`screenshot of the audit log, ${lang}`, async ({ twoMembers }, info) => {
    const { space, annContext: ann, bobId } = await twoMembers(`audit-shot-${lang}`);
    await manage(ann.request, space.serverId, bobId);
    const page = await ann.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await openMemberPage(page, `/s/${space.handle}`, lang);
    await openAudit(page, space.serverId);
    await expect(view(page)).toHaveAttribute('data-state', 'events');
    await expect(rows(page).first()).toBeVisible();
    await shot(page, info, `audit-${lang}`);
  });
}
