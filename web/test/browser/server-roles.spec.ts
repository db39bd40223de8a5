// Roles and member assignments with two members: the owner makes a role and gives it to the other
// member, whose page then allows what the role grants, live, and whose tag shows beside their name
// in the member list and on their messages; a member who may manage roles meets the service's
// refusals; a failed read leaves nothing to apply; the built-in roles keep their names and the
// owner's rights. The dialog is photographed in both languages.

import type { Locator, Page, TestInfo } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { openMemberPage } from './support/memberPage';
import { expect, test } from './support/twoMembers';

async function open(page: Page, path: string, lang: 'en' | 'ru' = 'en'): Promise<void> {
  await openMemberPage(page, path, lang);
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', /.+/);
}

/** The roles dialog, opened as a member opens it: the server's settings, then their access tab. */
async function openRoles(page: Page): Promise<Locator> {
  await page.locator('[data-region="channel-sidebar"] [data-action="open-server-settings"]').click();
  await page.locator('[data-settings-tab="access"]').click();
  await page.locator('[data-region="settings-access"] [data-tool="roles"]').click();
  const dialog = page.locator('[data-region="server-roles"] [role="dialog"]');
  await expect(dialog).toHaveAttribute('data-loaded', /.+/);
  return dialog;
}

const roleButton = (dialog: Locator, name: string) => dialog.locator('[data-region="role-list"] [data-role-id]').filter({ hasText: name });
const flag = (dialog: Locator, name: string) => dialog.locator(`[data-flag="${name}"] input`);

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.screenshot({ path: info.outputPath(name) });
}

test('a role given to the other member changes what their page allows, live, and tags them in the member list and on their messages', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels, annId, bobId } = await twoMembers('roles-live');
  expect((await bobContext.request.post(`${serviceOrigin}/api/channels/${channels.general}/messages`, { data: { content: 'hello from bob' } })).ok()).toBe(true);
  const [ann, bob] = [await annContext.newPage(), await bobContext.newPage()];
  await open(ann, `/s/${space.handle}/c/${channels.general}`);
  await open(bob, `/s/${space.handle}/c/${channels.general}`);
  const bobCreate = bob.locator('[data-region="channel-sidebar"] [data-action="create-channel"]');
  await expect(bobCreate).toHaveCount(0);

  const dialog = await openRoles(ann);
  await expect(dialog).toContainText('Roles and access');
  // The first role not named Owner is the one shown; the built-in roles carry the system mark.
  await expect(dialog.locator('[data-region="role-editor"] [data-field="role-name"]')).toHaveValue('Member');
  await expect(roleButton(dialog, 'Owner').locator('[data-system-role]')).toHaveAttribute('title', 'System role');

  await dialog.locator('[data-action="new-role"]').click();
  await dialog.locator('[data-field="role-name"]').fill('Moderator');
  await dialog.locator('[data-field="role-color"]').fill('#e67e22');
  await flag(dialog, 'canManageChannels').check();
  await expect(dialog.locator('[data-action="save-role"]')).toHaveText('Create role');
  await dialog.locator('[data-action="save-role"]').click();
  await expect(roleButton(dialog, 'Moderator')).toHaveCount(1);
  // After creating, the list's own rule picks the role shown again.
  await expect(dialog.locator('[data-field="role-name"]')).toHaveValue('Member');
  await roleButton(dialog, 'Moderator').click();
  await expect(flag(dialog, 'canManageChannels')).toBeChecked();
  await expect(dialog.locator('[data-action="delete-role"]')).toHaveText('Delete role');
  await shot(ann, info, 'roles-editor-en.png');

  await dialog.locator('[role="tab"][data-tab="members"]').click();
  // The owner's roles are the service's: no count, no reset, no card to click.
  const annCard = dialog.locator(`[data-member="${annId}"]`).first();
  await expect(annCard).toContainText('Owner');
  await annCard.click();
  const assign = dialog.locator('[data-region="assignment"]');
  await expect(assign).toContainText('The owner’s roles are pinned by the server');
  await expect(assign.locator('[data-action="reset-roles"]')).toHaveCount(0);
  await expect(assign.locator('[data-assign-role]').filter({ hasText: 'Moderator' })).toBeDisabled();
  await dialog.locator(`[data-member="${bobId}"]`).first().click();
  const card = assign.locator('[data-assign-role]').filter({ hasText: 'Moderator' });
  await expect(card).toHaveAttribute('data-state', 'not-assigned');
  await card.click();
  await expect(card).toHaveAttribute('data-state', 'assigned');
  await expect(dialog.locator(`[data-member="${bobId}"]`).first()).toContainText('1 roles');
  await shot(ann, info, 'roles-members-en.png');

  // Bob may now make channels: his page shows it without a reload. Roles stay closed to him.
  await expect(bobCreate).toHaveCount(1);
  await bob.locator('[data-region="channel-sidebar"] [data-action="open-server-settings"]').click();
  await bob.locator('[data-settings-tab="access"]').click();
  await expect(bob.locator('[data-region="settings-access"] [data-tool="roles"]')).toBeDisabled();
  await bob.keyboard.press('Escape');
  await ann.keyboard.press('Escape');
  await expect(ann.locator('[data-region="server-roles"]')).toHaveCount(0);
  const tag = ann.locator(`[data-region="member-list"] [data-user="${bobId}"] [data-role-tag="Moderator"]`);
  await expect(tag).toHaveAttribute('title', 'Role: Moderator');
  await expect(tag).toHaveCSS('color', 'rgb(230, 126, 34)');
  const row = ann.locator('[data-message-id]').filter({ hasText: 'hello from bob' });
  await expect(row.locator('[data-role-tag="Moderator"]')).toHaveCount(1);
  await expect(bob.locator('[data-message-id]').filter({ hasText: 'hello from bob' }).locator('[data-role-tag="Moderator"]')).toHaveCount(1);
  await shot(ann, info, 'roles-tags-en.png');

  // Reset takes him back to the built-in roles only; the right goes as it came.
  const again = await openRoles(ann);
  await again.locator('[role="tab"][data-tab="members"]').click();
  await again.locator(`[data-member="${bobId}"]`).first().click();
  const reset = ann.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith(`/members/${bobId}/roles`));
  await again.locator('[data-action="reset-roles"]').click();
  const roles = (await (await annContext.request.get(`${serviceOrigin}/api/servers/${space.serverId}/roles`)).json()) as Array<{ id: string; name: string }>;
  expect((await reset).postDataJSON()).toEqual({ roleIds: [roles.find((r) => r.name === 'Member')!.id] });
  await expect(bobCreate).toHaveCount(0);
  await expect(row.locator('[data-role-tag="Moderator"]')).toHaveCount(0);
});

test('a member who manages roles meets the service’s refusals on the dialog’s own line', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('roles-refuse');
  const made = await annContext.request.post(`${serviceOrigin}/api/servers/${space.serverId}/roles`, { data: { name: 'Keeper', color: '#3b82f6', canManageRoles: true, canSendMessages: true } });
  const keeper = ((await made.json()) as { id: string }).id;
  expect((await annContext.request.put(`${serviceOrigin}/api/servers/${space.serverId}/members/${bobId}/roles`, { data: { roleIds: [keeper] } })).ok()).toBe(true);
  const bob = await bobContext.newPage();
  await open(bob, `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openRoles(bob);

  await dialog.locator('[data-action="new-role"]').click();
  await dialog.locator('[data-field="role-name"]').fill('Pinner');
  await flag(dialog, 'canPinMessages').check();
  await dialog.locator('[data-action="save-role"]').click();
  await expect(dialog.locator('[data-region="role-error"]')).toHaveText('You cannot grant permissions beyond your own');
  // Any edit clears the line.
  await flag(dialog, 'canPinMessages').uncheck();
  await expect(dialog.locator('[data-region="role-error"]')).toHaveCount(0);

  // The owner takes the right away while the dialog is open: the next change is refused.
  expect((await annContext.request.put(`${serviceOrigin}/api/servers/${space.serverId}/members/${bobId}/roles`, { data: { roleIds: [] } })).ok()).toBe(true);
  await dialog.locator('[data-action="save-role"]').click();
  await expect(dialog.locator('[data-region="role-error"]')).toHaveText('You do not have permission to manage roles');
});

test('a failed read is an error and leaves nothing to apply; the built-in roles keep their names and the owner’s rights', async ({ twoMembers }) => {
  const { space, annContext, channels, bobId } = await twoMembers('roles-guard');
  const ann = await annContext.newPage();
  await open(ann, `/s/${space.handle}/c/${channels.general}`);
  let failing = true;
  await ann.route(`**/api/servers/${space.serverId}/members/roles`, (route) => (failing ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"server error"}' }) : route.continue()));
  const puts: string[] = [];
  ann.on('request', (r) => {
    if (r.method() === 'PUT' && r.url().includes('/members/')) puts.push(r.url());
  });
  const made = await annContext.request.post(`${serviceOrigin}/api/servers/${space.serverId}/roles`, { data: { name: 'Helper', color: '#a3d65f' } });
  expect(made.ok()).toBe(true);

  let dialog = await openRoles(ann);
  await expect(dialog).toHaveAttribute('data-loaded', 'failed');
  await expect(dialog.locator('[data-region="roles-load-error"]')).toHaveText('Server error');
  await dialog.locator('[role="tab"][data-tab="members"]').click();
  await expect(dialog.locator('[data-region="roles-load-error"]')).toHaveText('Server error');
  await expect(dialog.locator('[data-action="reset-roles"]')).toHaveCount(0);
  await ann.keyboard.press('Escape');

  // Only the assignments failed: the members are not known, so there is nobody to reset.
  failing = false;
  dialog = await openRoles(ann);
  await expect(dialog).toHaveAttribute('data-loaded', 'loaded');
  await ann.keyboard.press('Escape');
  await ann.route(`**/api/servers/${space.serverId}/roles`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"server error"}' }));
  dialog = await openRoles(ann);
  await dialog.locator('[role="tab"][data-tab="members"]').click();
  await dialog.locator(`[data-member="${bobId}"]`).first().click();
  await expect(dialog.locator('[data-region="roles-load-error"]')).toHaveText('Server error');
  await expect(dialog.locator('[data-action="reset-roles"]')).toBeDisabled();
  expect(puts).toEqual([]);
  await ann.keyboard.press('Escape');
  await ann.unroute(`**/api/servers/${space.serverId}/roles`);

  dialog = await openRoles(ann);
  await expect(dialog).toHaveAttribute('data-loaded', 'loaded');
  // The stored Member: flags and colour may change, its name may not, and it has no delete.
  await expect(dialog.locator('[data-field="role-name"]')).toBeDisabled();
  await expect(dialog.locator('[data-region="role-editor"]')).toContainText('A system role cannot be renamed');
  await expect(dialog.locator('[data-action="delete-role"]')).toHaveCount(0);
  // The stored Owner: the notice, and the seven locked rights ticked and fixed.
  await roleButton(dialog, 'Owner').click();
  await expect(dialog.locator('[data-region="owner-notice"]')).toBeVisible();
  for (const locked of ['canManageRoles', 'canManageChannels', 'canViewAuditLog', 'canCreateInvites', 'canDeleteMessages', 'canPinMessages', 'canRecordVoice']) {
    await expect(flag(dialog, locked)).toBeDisabled();
    await expect(flag(dialog, locked)).toBeChecked();
  }
  await expect(flag(dialog, 'canSendMessages')).toBeEnabled();
  // A new role may take neither built-in name, in any spelling; blanks alone never save.
  await dialog.locator('[data-action="new-role"]').click();
  const name = dialog.locator('[data-field="role-name"]');
  const save = dialog.locator('[data-action="save-role"]');
  for (const typed of ['   ', 'Owner', ' member ']) {
    await name.fill(typed);
    await expect(save).toBeDisabled();
  }
  await expect(dialog.locator('[data-hint="reserved-name"]')).toBeVisible();
  await name.fill('owner');
  await expect(dialog.locator('[data-region="owner-notice"]')).toBeVisible();
  await expect(flag(dialog, 'canManageRoles')).toBeDisabled();
  await name.fill('  Crew  ');
  await expect(save).toBeEnabled();
  const sent = ann.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith(`/servers/${space.serverId}/roles`));
  await save.click();
  expect((await sent).postDataJSON()).toMatchObject({ name: '  Crew  ', color: '#8b7bff', canSendMessages: true, canManageRoles: false });
  await expect(roleButton(dialog, 'Crew')).toHaveCount(1);

  // Deleting asks first; a refusal to confirm keeps the role.
  await roleButton(dialog, 'Crew').click();
  ann.once('dialog', (d) => void d.dismiss());
  await dialog.locator('[data-action="delete-role"]').click();
  await expect(roleButton(dialog, 'Crew')).toHaveCount(1);
  const asked: string[] = [];
  ann.once('dialog', (d) => {
    asked.push(d.message());
    void d.accept();
  });
  await dialog.locator('[data-action="delete-role"]').click();
  await expect(roleButton(dialog, 'Crew')).toHaveCount(0);
  // The service keeps the name without its surrounding blanks.
  expect(asked).toEqual(['Delete the role “Crew”? This cannot be undone.']);
  await expect(dialog.locator('[data-field="role-name"]')).toHaveValue('Member');
});

test('the role editor and the member assignments in Russian', async ({ twoMembers }, info) => {
  const { space, annContext, channels, bobId } = await twoMembers('roles-ru');
  const made = await annContext.request.post(`${serviceOrigin}/api/servers/${space.serverId}/roles`, { data: { name: 'Модератор', color: '#e67e22', canManageChannels: true, canSendMessages: true } });
  const role = ((await made.json()) as { id: string }).id;
  expect((await annContext.request.put(`${serviceOrigin}/api/servers/${space.serverId}/members/${bobId}/roles`, { data: { roleIds: [role] } })).ok()).toBe(true);
  const ann = await annContext.newPage();
  await open(ann, `/s/${space.handle}/c/${channels.general}`, 'ru');
  const dialog = await openRoles(ann);
  await roleButton(dialog, 'Модератор').click();
  await expect(dialog.locator('[data-action="save-role"]')).toHaveText('Сохранить');
  await shot(ann, info, 'roles-editor-ru.png');
  await dialog.locator('[role="tab"][data-tab="members"]').click();
  await dialog.locator(`[data-member="${bobId}"]`).first().click();
  await expect(dialog.locator('[data-assign-role]').filter({ hasText: 'Модератор' })).toHaveAttribute('data-state', 'assigned');
  await shot(ann, info, 'roles-members-ru.png');
});
