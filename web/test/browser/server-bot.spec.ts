// The server bot dialog with two members: the owner creates the bot within the form's limits and
// reads it back, turns on the developer gateway and sees its token once, asks for a new one only
// after confirming, and a failed read never offers to save the defaults over the stored bot; a
// member without the right is refused. Screenshots of the form in both languages.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared, webStorage } from './support/fake';
import { openAccessTool, openMemberPage, shot } from './support/memberPage';
import { expect, test } from './support/twoMembers';

/** The bot tool: from the server settings for a member who may, by the client's request for anyone else. */
const openBot = (page: Page, serverId: string, viaSettings = true) =>
  openAccessTool(page, 'bot', viaSettings ? undefined : { event: 'quorvale:open-server-dialog', detail: { kind: 'bot', serverId } });

const dialog = (page: Page) => page.locator('[data-region="server-bot"] [role="dialog"]');
const moduleOf = (page: Page, name: string) => dialog(page).locator(`[data-module="${name}"]`);
const toggle = (page: Page, name: string) => moduleOf(page, name).getByRole('switch');
const saveButton = (page: Page) => dialog(page).locator('[data-action="bot-save"]');

async function botRequests(serverId: string, since: number): Promise<string[]> {
  return (await shared.log({ since, path: `/api/servers/${serverId}/bot` })).map((e) => `${e.method} ${e.path}`);
}

test('the owner creates the bot, reads it back, sees the gateway token once and confirms a new one; a failed read saves nothing', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('bot-owner');
  const id = space.serverId;
  // Everyone's own role is never offered for new members.
  for (const name of ['@everyone', 'Mods']) expect((await ann.request.post(`${serviceOrigin}/api/servers/${id}/roles`, { data: { name, color: '#a3d65f' } })).ok()).toBe(true);
  const roles = (await (await ann.request.get(`${serviceOrigin}/api/servers/${id}/roles`)).json()) as Array<{ id: string; name: string }>;
  const mods = roles.find((r) => r.name === 'Mods')!;

  const page = await ann.newPage();
  const consoleTexts: string[] = [];
  page.on('console', (m) => consoleTexts.push(m.text()));
  await openMemberPage(page, `/s/${space.handle}`);
  await openBot(page, id);

  // A server without a bot: the notice, the defaults, no developer module.
  await expect(dialog(page)).toHaveAttribute('data-load', 'ready');
  await expect(dialog(page).locator('[data-region="bot-none"]')).toHaveText('The server has no bot yet. Configure the modules and create one — a server can have only one bot.');
  await expect(dialog(page).locator('input[name="name"]')).toHaveValue('Bot');
  await expect(dialog(page).locator('textarea[name="welcomeText"]')).toHaveValue('Welcome to the server, @{user}! 👋');
  for (const [name, on] of [['moderation', 'false'], ['welcome', 'true'], ['autoRole', 'false'], ['commands', 'true']] as const) await expect(toggle(page, name)).toHaveAttribute('aria-checked', on);
  await expect(moduleOf(page, 'developer')).toHaveCount(0);
  await expect(saveButton(page)).toHaveText('Create bot');

  // Limits: 32, 500 and 2000 characters; a module turned off keeps its text for the save.
  await dialog(page).locator('input[name="name"]').fill('n'.repeat(40));
  await expect(dialog(page).locator('input[name="name"]')).toHaveValue('n'.repeat(32));
  await dialog(page).locator('textarea[name="welcomeText"]').fill('w'.repeat(600));
  await expect(dialog(page).locator('textarea[name="welcomeText"]')).toHaveValue('w'.repeat(500));
  await toggle(page, 'welcome').click();
  await expect(dialog(page).locator('textarea[name="welcomeText"]')).toHaveCount(0);
  await dialog(page).locator('textarea[name="rulesText"]').fill('r'.repeat(2100));
  await expect(dialog(page).locator('textarea[name="rulesText"]')).toHaveValue('r'.repeat(2000));
  await toggle(page, 'autoRole').click();
  const roleChoice = dialog(page).locator('select[name="autoRoleId"]');
  await expect(roleChoice.locator('option')).toHaveText(['Pick a role', 'Mods']);
  await roleChoice.selectOption(mods.id);
  await dialog(page).locator('select[name="logChannelId"]').selectOption({ label: '#general' });
  await expect(dialog(page).locator('select[name="logChannelId"] option')).toHaveText(['Disabled', '#general', '#random']);
  await saveButton(page).click();
  await expect(dialog(page)).toHaveCount(0);

  const stored = await (await ann.request.get(`${serviceOrigin}/api/servers/${id}/bot`)).json();
  expect(stored).toEqual({
    name: 'n'.repeat(32), moderationEnabled: false, bannedWords: '', moderateLinks: false, moderateInvites: false, moderateCaps: false,
    welcomeEnabled: false, welcomeText: 'w'.repeat(500), autoRoleEnabled: true, autoRoleId: mods.id, commandsEnabled: true,
    rulesText: 'r'.repeat(2000), musicEnabled: false, logChannelId: channels.general,
  });

  // Read back; the gateway shows its token once.
  await openBot(page, id);
  await expect(saveButton(page)).toHaveText('Save');
  await expect(dialog(page).locator('input[name="name"]')).toHaveValue('n'.repeat(32));
  await expect(toggle(page, 'welcome')).toHaveAttribute('aria-checked', 'false');
  await expect(dialog(page).locator('select[name="autoRoleId"]')).toHaveValue(mods.id);
  await dialog(page).locator('[data-action="enable-gateway"]').click();
  const tokenBox = dialog(page).locator('[data-region="bot-token"] input');
  await expect(tokenBox).toHaveValue(/^qvb\.[0-9a-f]{64}$/);
  const first = await tokenBox.inputValue();
  await expect(dialog(page).locator('[data-region="bot-developer"]')).toContainText('SERVERS, CHANNELS, MESSAGES, REACTIONS, VOICE_STATES');
  await expect(dialog(page).locator('[data-region="bot-token"]')).toContainText('The token is shown only now. After closing, rotate it to get a new one.');

  // Closed and opened again: the gateway without a token.
  await dialog(page).getByRole('button', { name: 'Close' }).click();
  await expect(dialog(page)).toHaveCount(0);
  await openBot(page, id);
  await expect(dialog(page).locator('[data-region="bot-developer"]')).toBeVisible();
  await expect(dialog(page).locator('[data-region="bot-token"]')).toHaveCount(0);

  // A new token stops the running bot's: it takes a confirmation, and Cancel sends nothing.
  const beforeRotate = (await shared.log({ path: '/api/servers' })).at(-1)?.seq ?? 0;
  await dialog(page).locator('[data-action="rotate-token"]').click();
  await dialog(page).locator('[data-region="rotate-confirm"]').getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog(page).locator('[data-action="rotate-token"]')).toBeVisible();
  expect(await botRequests(id, beforeRotate)).not.toContain(`POST /api/servers/${id}/bot/developer/tokens`);
  await dialog(page).locator('[data-action="rotate-token"]').click();
  await dialog(page).locator('[data-region="rotate-confirm"]').getByRole('button', { name: 'Confirm' }).click();
  await expect(tokenBox).toHaveValue(/^qvb\./);
  const second = await tokenBox.inputValue();
  expect(second).not.toBe(first);
  // Neither token was kept by the page or written to its console.
  const kept = (await webStorage(page)) + consoleTexts.join('\n');
  for (const token of [first, second]) expect(kept).not.toContain(token);

  // A failed read is not "no bot": nothing can be saved until a retry reads the bot.
  await dialog(page).getByRole('button', { name: 'Close' }).click();
  await shared.fault({ method: 'GET', path: `/api/servers/${id}/bot`, status: 500, times: 1 });
  const beforeFailure = (await shared.log({ path: '/api/servers' })).at(-1)?.seq ?? 0;
  await openBot(page, id);
  await expect(dialog(page)).toHaveAttribute('data-load', 'failed');
  await expect(dialog(page).getByRole('alert')).toHaveText('Could not fetch the bot');
  await expect(saveButton(page)).toBeDisabled();
  await expect(dialog(page).locator('[data-region="bot-none"]')).toHaveCount(0);
  await dialog(page).getByRole('button', { name: 'Retry' }).click();
  await expect(dialog(page)).toHaveAttribute('data-load', 'ready');
  await expect(saveButton(page)).toHaveText('Save');
  await expect(dialog(page).locator('input[name="name"]')).toHaveValue('n'.repeat(32));
  expect((await botRequests(id, beforeFailure)).filter((r) => !r.startsWith('GET'))).toEqual([]);

  // Deleting asks first and leaves the dialog open on the empty form.
  page.once('dialog', (d) => {
    expect(d.message()).toBe(`Delete the bot “${'n'.repeat(32)}”? Its messages will stay in the chat.`);
    void d.accept();
  });
  await dialog(page).getByRole('button', { name: 'Delete bot' }).click();
  await expect(dialog(page).locator('[data-region="bot-none"]')).toBeVisible();
  await expect(dialog(page).locator('input[name="name"]')).toHaveValue('Bot');
  await expect(saveButton(page)).toHaveText('Create bot');
  expect((await ann.request.get(`${serviceOrigin}/api/servers/${id}/bot`)).status()).toBe(404);

  // Bob may not manage roles: refused, and nothing to save.
  const bobPage = await bob.newPage();
  await openMemberPage(bobPage, `/s/${space.handle}`);
  await expect(bobPage.locator('[data-region="channel-sidebar"]')).toBeVisible();
  await expect(bobPage.locator('[data-action="open-server-settings"]')).toHaveCount(0);
  await openBot(bobPage, id, false);
  await expect(dialog(bobPage)).toHaveAttribute('data-load', 'failed');
  await expect(dialog(bobPage).getByRole('alert')).toHaveText('You do not have permission to manage the bot');
  await expect(saveButton(bobPage)).toBeDisabled();
});

for (const lang of ['en', 'ru'] as const) {
  test(`screenshots of the bot form, new and with its gateway, ${lang}`, async ({ twoMembers }, info) => {
    const { space, annContext: ann } = await twoMembers(`bot-shot-${lang}`);
    const page = await ann.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    await openMemberPage(page, `/s/${space.handle}`, lang);
    await openBot(page, space.serverId);
    await expect(dialog(page)).toHaveAttribute('data-load', 'ready');
    await toggle(page, 'moderation').click();
    await shot(page, info, `bot-new-${lang}`);
    await saveButton(page).click();
    await expect(dialog(page)).toHaveCount(0);
    await openBot(page, space.serverId);
    await dialog(page).locator('[data-action="enable-gateway"]').click();
    await expect(dialog(page).locator('[data-region="bot-token"]')).toBeVisible();
    await dialog(page).locator('[data-region="bot-token"]').scrollIntoViewIfNeeded();
    await shot(page, info, `bot-gateway-${lang}`);
  });
}
