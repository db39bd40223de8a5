// The server settings dialog against the service: opened from the channel list's header, a manager
// edits channels and their role rules while the other member follows, a refusal shows the
// service's words, presets that keep someone out write rules only for the roles the server has,
// rules that failed to load are never written back, the owner's overview keeps a handle it cannot
// show, invites go out by link and to friends, and members leave or delete from the danger zone.
// Screenshots of every tab in both languages.

import type { APIRequestContext, Browser, BrowserContext, Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';
import { PASSWORD, channelIds, signIn } from './support/space';

interface Club {
  ann: BrowserContext;
  bob: BrowserContext;
  annId: string;
  bobId: string;
  carolId: string;
  serverId: string;
  handle: string;
  hallId: string;
  hallHandle: string;
  channels: Record<string, string>;
  /** The server's roles by name. */
  roles: Record<string, string>;
}

/**
 * Ann owns Club (general, random, Lounge) and Hall (lobby) with Bob as a member of both; Carol is
 * Ann's friend and a member of neither. Handles may carry a dot, as the service allows.
 */
async function club(browser: Browser, tag: string, options: { handle?: string; lang?: string } = {}): Promise<Club> {
  const stamp = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 5)}`;
  const [ann, bob, carol] = ['ann', 'bob', 'carol'].map((who) => uniqueEmail(`${tag}-${who}`)) as [string, string, string];
  const handle = (options.handle ?? `club_${stamp}`).slice(0, 32);
  const hallHandle = `hall_${stamp}`;
  const ids = await shared.seed({
    users: [ann, bob, carol].map((email, i) => ({ email, password: PASSWORD, nickname: `${['ann', 'bob', 'carol'][i]}_${stamp}`.slice(0, 32) })),
    servers: [
      { name: `Club ${tag}`, ownerEmail: ann, username: handle, memberEmails: [bob], channels: [{ name: 'general' }, { name: 'random' }, { name: 'Lounge', type: 'voice' }] },
      { name: `Hall ${tag}`, ownerEmail: ann, username: hallHandle, memberEmails: [bob], channels: [{ name: 'lobby' }] },
    ],
    friends: [[ann, carol], [ann, bob]],
  });
  const open = async (email: string) => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await signIn(context, email);
    await context.addInitScript((lang) => {
      localStorage.setItem('quorvale:lang', lang);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, options.lang ?? 'en');
    return context;
  };
  const annContext = await open(ann);
  const serverId = ids.servers[`Club ${tag}`]!;
  const roles = Object.fromEntries((await roleList(annContext.request, serverId)).map((r) => [r.name, r.id]));
  return {
    ann: annContext, bob: await open(bob), annId: ids.users[ann]!, bobId: ids.users[bob]!, carolId: ids.users[carol]!,
    serverId, handle, hallId: ids.servers[`Hall ${tag}`]!, hallHandle, channels: await channelIds(annContext.request, serverId), roles,
  };
}

async function roleList(request: APIRequestContext, serverId: string): Promise<Array<{ id: string; name: string }>> {
  return (await (await request.get(`${serviceOrigin}/api/servers/${serverId}/roles`)).json()) as Array<{ id: string; name: string }>;
}

async function addRole(request: APIRequestContext, serverId: string, name: string, rights: Record<string, boolean>): Promise<string> {
  const answer = await request.post(`${serviceOrigin}/api/servers/${serverId}/roles`, { data: { name, color: '#34d399', ...rights } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

async function giveRoles(request: APIRequestContext, serverId: string, userId: string, roleIds: string[]): Promise<void> {
  const answer = await request.put(`${serviceOrigin}/api/servers/${serverId}/members/${userId}/roles`, { data: { roleIds } });
  expect(answer.ok()).toBe(true);
}

async function rulesOf(request: APIRequestContext, channelId: string): Promise<unknown> {
  return (await request.get(`${serviceOrigin}/api/channels/${channelId}/permissions`)).json();
}

const rule = (roleId: string, values: Record<string, boolean | null> = {}) => ({ roleId, canView: null, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null, ...values });

async function openShell(context: BrowserContext, path: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await expect(page.locator('[data-region="channel-sidebar"]')).toHaveCount(1);
  return page;
}

const dialog = (page: Page) => page.locator('[data-region="server-settings"] > [role="dialog"]');
const sidebarChannel = (page: Page, name: string) => page.locator('[data-region="channel-sidebar"] [data-channel]').filter({ hasText: new RegExp(`^\\W*${name}$`) });

async function openSettings(page: Page, tab?: string) {
  await page.locator('[data-region="channel-sidebar"] [data-action="open-server-settings"]').click();
  const d = dialog(page);
  await expect(d).toBeVisible();
  if (tab) await d.locator(`[data-settings-tab="${tab}"]`).click();
  return d;
}

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

test('a manager renames a channel and sets a role rule, the owner follows; with the right gone, the service refuses and the dialog says so', async ({ browser }) => {
  const c = await club(browser, 'set-mgr');
  try {
    const mods = await addRole(c.ann.request, c.serverId, 'Moderators', { canManageChannels: true });
    await giveRoles(c.ann.request, c.serverId, c.bobId, [mods]);
    const ann = await openShell(c.ann, `/s/${c.handle}`);
    const bob = await openShell(c.bob, `/s/${c.handle}`);

    const d = await openSettings(bob);
    await expect(d.getByRole('tab')).toHaveText(['Overview', 'Channels', 'Access']);
    await expect(d.locator('[data-action="save-overview"]')).toHaveCount(0);
    await expect(d.locator('[data-field="server-name"]')).toBeDisabled();
    await d.locator('[data-settings-tab="channels"]').click();
    await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'loaded');
    await d.locator(`[data-settings-channel="${c.channels.random}"]`).click();
    const editor = d.locator(`[data-editor="${c.channels.random}"]`);
    await expect(editor).toHaveAttribute('data-rules', 'loaded');
    await expect(editor.locator('[data-access-role]')).toHaveCount(3);
    await editor.locator('[data-field="channel-name"]').fill('random-talk');
    await editor.locator(`[data-access-role="${c.roles.Member}"] [data-right="canSendMessages"] [data-segment="deny"]`).click();
    await expect(editor.locator(`[data-access-role="${c.roles.Member}"] [data-right="canSendMessages"] [role="group"]`)).toHaveAttribute('data-value', 'deny');
    await editor.locator('[data-action="save-channel"]').click();
    await expect(bob.locator('[data-kind="toast"]').filter({ hasText: 'Channel saved' })).toHaveCount(1);
    await expect(sidebarChannel(ann, 'random-talk')).toHaveCount(1);
    await expect(sidebarChannel(bob, 'random-talk')).toHaveCount(1);
    expect(await rulesOf(c.ann.request, c.channels.random!)).toEqual([rule(c.roles.Member!, { canSendMessages: false })]);
    await expect(editor.locator('[data-editor-meta]')).toContainText('1 rule');

    // The owner takes the right away while Bob's page has not heard of it yet (its re-read of the
    // server is held back, as on a slow network): the service refuses, in its own words.
    const cookies = await c.bob.cookies(serviceOrigin);
    await shared.fault({ method: 'GET', path: `/api/servers/${c.serverId}`, headers: { cookie: cookies.map((k) => `${k.name}=${k.value}`).join('; ') }, status: 503, error: 'unavailable', times: 5 });
    await giveRoles(c.ann.request, c.serverId, c.bobId, []);
    await editor.locator('[data-field="channel-name"]').fill('random-2');
    await editor.locator('[data-action="save-channel"]').click();
    await expect(editor.locator('[data-channel-error]')).toHaveText('You do not have permission to manage channels');
    expect((await channelIds(c.ann.request, c.serverId))['random-talk']).toBe(c.channels.random);
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

test('the staff preset makes a private channel for the management roles: only their members see it; announcements keep Member from posting', async ({ browser }) => {
  const c = await club(browser, 'set-staff');
  try {
    const crew = await addRole(c.ann.request, c.serverId, 'Crew', { canViewAuditLog: true });
    const ann = await openShell(c.ann, `/s/${c.handle}`);
    const bob = await openShell(c.bob, `/s/${c.handle}`);
    const d = await openSettings(ann, 'channels');
    await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'loaded');

    await d.locator('[data-preset="staff"]').click();
    await expect(d.locator('[data-field="new-channel-name"]')).toHaveValue('staff');
    await expect(d.locator('[data-field="new-channel-private"]')).toBeChecked();
    const who = d.locator('[data-region="who-sees"]');
    await expect(who.locator(`[data-role="${c.roles.Owner}"]`)).toBeChecked();
    await expect(who.locator(`[data-role="${crew}"]`)).toBeChecked();
    await expect(who.locator(`[data-role="${c.roles.Member}"]`)).not.toBeChecked();
    await d.locator('[data-action="create-channel"]').click();
    await expect(sidebarChannel(ann, 'staff')).toHaveCount(1);
    const staff = (await channelIds(c.ann.request, c.serverId)).staff!;
    expect(await rulesOf(c.ann.request, staff)).toEqual([
      rule(c.roles.Owner!, { canView: true }), rule(c.roles.Member!, { canView: false }), rule(crew, { canView: true }),
    ]);
    // Bob holds no role that may see it: the service leaves it out of his server, also by address.
    await expect(sidebarChannel(bob, 'general')).toHaveCount(1);
    expect(await channelIds(c.bob.request, c.serverId)).not.toHaveProperty('staff');
    expect((await c.bob.request.get(`${serviceOrigin}/api/channels/${staff}/messages`)).status()).toBe(404);
    // Given the role, he sees it.
    await giveRoles(c.ann.request, c.serverId, c.bobId, [crew]);
    await expect(sidebarChannel(bob, 'staff')).toHaveCount(1);

    await d.locator('[data-preset="announcements"]').click();
    await expect(d.locator('[data-field="new-channel-name"]')).toHaveValue('announcements');
    await expect(d.locator('[data-preset-summary]')).toHaveText('Regular members can read it, but cannot post.');
    await d.locator('[data-action="create-channel"]').click();
    await expect(sidebarChannel(ann, 'announcements')).toHaveCount(1);
    const news = (await channelIds(c.ann.request, c.serverId)).announcements!;
    expect(await rulesOf(c.ann.request, news)).toEqual([rule(c.roles.Member!, { canSendMessages: false })]);
    // After a creation the draft starts again from the general preset.
    await expect(d.locator('[data-preset="general"]')).toHaveAttribute('aria-pressed', 'true');
    await expect(d.locator('[data-field="new-channel-name"]')).toHaveValue('');
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

test('restricting presets wait for the roles and a failed roles read is an error; rules that failed to load are not written back; "Open to all" clears three rules', async ({ browser }) => {
  const c = await club(browser, 'set-rules');
  try {
    const mods = await addRole(c.ann.request, c.serverId, 'Moderators', { canManageChannels: true });
    const three = [rule(c.roles.Owner!, { canView: true }), rule(c.roles.Member!, { canSendMessages: false }), rule(mods, { canView: true })];
    expect((await c.ann.request.put(`${serviceOrigin}/api/channels/${c.channels.random}/permissions`, { data: { roleOverrides: three } })).ok()).toBe(true);
    const ann = await openShell(c.ann, `/s/${c.handle}`);

    await shared.fault({ method: 'GET', path: `/api/servers/${c.serverId}/roles`, status: 500, error: 'database unavailable', times: 1 });
    const d = await openSettings(ann, 'channels');
    await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'failed');
    await expect(d.locator('[data-roles-error]')).toHaveText('Request failed');
    for (const preset of ['announcements', 'rules', 'staff']) await expect(d.locator(`[data-preset="${preset}"]`)).toBeDisabled();
    await expect(d.locator('[data-preset="general"]')).toBeEnabled();
    await d.locator('[data-field="new-channel-private"]').check();
    await expect(d.locator('[data-action="create-channel"]')).toBeDisabled();
    await expect(d.locator('[data-region="who-sees"]')).not.toContainText('No roles configured yet.');

    // Into the tab again: the roles are read again. The editor's rules fail to load this time.
    await shared.fault({ method: 'GET', path: `/api/channels/${c.channels.general}/permissions`, status: 500, error: 'database unavailable', times: 1 });
    await d.locator('[data-settings-tab="overview"]').click();
    await d.locator('[data-settings-tab="channels"]').click();
    await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'loaded');
    const general = d.locator(`[data-editor="${c.channels.general}"]`);
    await expect(general).toHaveAttribute('data-rules', 'failed');
    await expect(general.locator('[data-rules-error]')).toHaveText('Could not load channel permissions');
    await expect(general.locator('[data-scenario="open"]')).toBeDisabled();
    const since = (await shared.log({ path: `/api/channels/${c.channels.general}` })).at(-1)?.seq ?? 0;
    await general.locator('[data-field="channel-name"]').fill('general-chat');
    await general.locator('[data-action="save-channel"]').click();
    await expect(sidebarChannel(ann, 'general-chat')).toHaveCount(1);
    const sent = (await shared.log({ since, path: `/api/channels/${c.channels.general}` })).map((e) => `${e.method} ${e.path}`);
    expect(sent).toContain(`PATCH /api/channels/${c.channels.general}`);
    expect(sent).not.toContain(`PUT /api/channels/${c.channels.general}/permissions`);

    await d.locator(`[data-settings-channel="${c.channels.random}"]`).click();
    const random = d.locator(`[data-editor="${c.channels.random}"]`);
    await expect(random).toHaveAttribute('data-rules', 'loaded');
    await expect(random.locator('[data-editor-meta]')).toContainText('3 rules');
    await random.locator('[data-scenario="open"]').click();
    await expect(random.locator('[data-region="role-access"] [role="group"][data-value="inherit"]')).toHaveCount(6);
    await expect(random.locator('[data-field="channel-private"]')).not.toBeChecked();
    await random.locator('[data-action="save-channel"]').click();
    await expect.poll(() => rulesOf(c.ann.request, c.channels.random!)).toEqual([]);

    // Deleting needs two presses on the same channel; another channel in between disarms it.
    await random.locator('[data-action="delete-channel"]').click();
    await expect(random.locator('[data-region="channel-delete"]')).toContainText('Press again to delete “random”.');
    await d.locator(`[data-settings-channel="${c.channels.general}"]`).click();
    await d.locator(`[data-settings-channel="${c.channels.random}"]`).click();
    await expect(d.locator(`[data-editor="${c.channels.random}"] [data-action="delete-channel"]`)).toHaveText('Delete channel');
    await d.locator(`[data-editor="${c.channels.random}"] [data-action="delete-channel"]`).click();
    await d.locator(`[data-editor="${c.channels.random}"] [data-action="delete-channel"]`).click();
    await expect(sidebarChannel(ann, 'random')).toHaveCount(0);
    await expect(d.locator(`[data-settings-channel="${c.channels.random}"]`)).toHaveCount(0);
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

test('the owner renames the server without losing a dotted handle; a short handle is the member\'s error; invites go by link and to friends', async ({ browser }) => {
  const stamp = Date.now().toString(36);
  const dotted = `my.club${stamp}`.slice(0, 32);
  const c = await club(browser, 'set-over', { handle: dotted });
  try {
    // A dotted handle makes no app link: the server is opened from the rail.
    const ann = await c.ann.newPage();
    await ann.goto(`${serviceOrigin}/`);
    await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
    await ann.locator(`[data-region="server-rail"] [data-server="${c.serverId}"]`).click();
    await expect(ann.locator('[data-region="channel-sidebar"] h2')).toHaveText('Club set-over');
    const d = await openSettings(ann);
    await expect(d.locator('[data-field="server-handle"]')).toHaveValue('');
    await d.locator('[data-field="server-name"]').fill('Club renamed');
    await d.locator('[data-action="save-overview"]').click();
    await expect(ann.locator('[data-kind="toast"]').filter({ hasText: 'Server settings saved' })).toHaveCount(1);
    const server = async () => (await (await c.ann.request.get(`${serviceOrigin}/api/servers/${c.serverId}`)).json()) as { name: string; username: string };
    expect(await server()).toMatchObject({ name: 'Club renamed', username: dotted });
    await expect(ann.locator('[data-region="channel-sidebar"] h2')).toHaveText('Club renamed');

    // A new icon goes up as the multipart field "icon"; the service's address for it is kept.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    await d.locator('[data-icon-chooser]').setInputFiles({ name: 'icon.png', mimeType: 'image/png', buffer: png });
    await expect(ann.locator('[data-kind="toast"]').filter({ hasText: 'Server icon updated' })).toHaveCount(1);
    await expect(d.locator('[data-action="change-icon"]')).toBeEnabled();
    const uploaded = (await (await c.ann.request.get(`${serviceOrigin}/api/servers/${c.serverId}`)).json()) as { iconUrl?: string };
    expect(uploaded.iconUrl).toMatch(/^\/media\/icons\//u);
    expect((await shared.log({ path: `/api/servers/${c.serverId}/icon` })).map((e) => [e.method, String(e.headers['content-type']).split(';')[0]])).toEqual([['POST', 'multipart/form-data']]);

    const handle = d.locator('[data-field="server-handle"]');
    await handle.fill('@My.Club-2');
    await expect(handle).toHaveValue('myclub2');
    await handle.fill('ab');
    const since = (await shared.log({ path: `/api/servers/${c.serverId}` })).at(-1)?.seq ?? 0;
    await d.locator('[data-action="save-overview"]').click();
    await expect(d.locator('[data-overview-error]')).toHaveText('Handle must be 3-32 characters: latin letters, digits and _');
    expect((await shared.log({ since, path: `/api/servers/${c.serverId}` })).filter((e) => e.method === 'PATCH')).toHaveLength(0);
    expect((await server()).username).toBe(dotted);

    await d.locator('[data-settings-tab="invites"]').click();
    const link = d.locator('[data-invite-link]');
    await expect(link).toHaveValue(new RegExp(`^${serviceOrigin.replace(/[.]/gu, '\\.')}/invite/[^/]+$`));
    const token = (await link.inputValue()).split('/invite/')[1]!;
    expect(((await (await c.bob.request.get(`${serviceOrigin}/api/server-invite/${token}`)).json()) as { id: string }).id).toBe(c.serverId);
    // The link stays while the dialog is open, whatever the tab.
    await d.locator('[data-settings-tab="access"]').click();
    await d.locator('[data-settings-tab="invites"]').click();
    await expect(link).toHaveValue(`${serviceOrigin}/invite/${token}`);

    const before = (await shared.log({ path: `/api/servers/${c.serverId}/invite-friends` })).at(-1)?.seq ?? 0;
    await d.locator(`[data-friend="${c.carolId}"]`).click();
    await d.locator(`[data-friend="${c.bobId}"]`).click();
    await expect(d.locator('[data-selected-count]')).toHaveText('2');
    await d.locator('[data-action="send-invites"]').click();
    await expect(d.locator('[data-invite-success]')).toHaveText('Invites sent: 1');
    await expect(d.locator('[data-selected-count]')).toHaveText('0');
    const bodies = (await shared.log({ since: before, path: `/api/servers/${c.serverId}/invite-friends` })).map((e) => e.body);
    expect(bodies).toEqual([{ userIds: [c.carolId, c.bobId] }]);
    // Bob is a member already: nothing new goes out.
    await d.locator(`[data-friend="${c.bobId}"]`).click();
    await d.locator('[data-action="send-invites"]').click();
    await expect(d.locator('[data-invite-success]')).toHaveText('No new invites sent');
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

test('a member with only the invite right sees every tab, changes nothing, and leaves from the danger zone; the owner deletes the server there', async ({ browser }) => {
  const c = await club(browser, 'set-leave');
  try {
    const greeters = await addRole(c.ann.request, c.hallId, 'Greeters', { canCreateInvites: true });
    await giveRoles(c.ann.request, c.hallId, c.bobId, [greeters]);
    const bob = await openShell(c.bob, `/s/${c.hallHandle}`);
    const d = await openSettings(bob);
    await expect(d.getByRole('tab')).toHaveText(['Overview', 'Channels', 'Invites', 'Access']);
    await expect(d.locator('[data-notice="no-manage"]')).toHaveCount(0);
    await expect(d.locator('[data-field="server-name"]')).toBeDisabled();
    await d.locator('[data-settings-tab="channels"]').click();
    await expect(d.locator('[data-preset="general"]')).toBeDisabled();
    await expect(d.locator('[data-action="save-channel"]')).toBeDisabled();
    // The roles are not read for a member who may not manage channels: nothing claims there are none.
    await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'idle');
    await expect(d.locator('[data-region="role-access"]')).not.toContainText('No roles configured yet.');
    await d.locator('[data-settings-tab="access"]').click();
    await expect(d.locator('[data-tool]:enabled')).toHaveCount(0);
    await d.locator('[data-settings-tab="overview"]').click();
    await d.locator('[data-action="settings-leave-server"]').click();
    const ask = bob.getByRole('dialog', { name: 'Leave server?' });
    await expect(ask).toContainText(`Are you sure you want to leave “Hall set-leave”?`);
    await ask.getByRole('button', { name: 'Leave' }).click();
    await expect(d).toHaveCount(0);
    await expect(bob.locator(`[data-region="server-rail"] [data-server="${c.hallId}"]`)).toHaveCount(0);

    const ann = await openShell(c.ann, `/s/${c.handle}`);
    const owner = await openSettings(ann);
    await owner.locator('[data-action="settings-delete-server"]').click();
    const del = ann.getByRole('dialog', { name: 'Delete server?' });
    // A refusal keeps both dialogs open, with the service's words in the confirmation.
    await shared.fault({ method: 'DELETE', path: `/api/servers/${c.serverId}`, status: 403, error: 'only the server owner can delete it', times: 1 });
    await del.getByRole('button', { name: 'Delete' }).click();
    await expect(del.getByRole('alert')).toHaveText('Only the server owner can delete the server');
    await expect(owner).toBeVisible();
    await del.getByRole('button', { name: 'Delete' }).click();
    await expect(owner).toHaveCount(0);
    await expect(ann.locator(`[data-region="server-rail"] [data-server="${c.serverId}"]`)).toHaveCount(0);
    expect((await c.ann.request.get(`${serviceOrigin}/api/servers/${c.serverId}`)).status()).toBe(404);
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

test('the access tab closes the dialog and opens the roles dialog, the audit log or the bot dialog of the server', async ({ browser }) => {
  const c = await club(browser, 'set-access');
  try {
    const ann = await openShell(c.ann, `/s/${c.handle}`);
    for (const [tool, region] of [['roles', 'server-roles'], ['bot', 'server-bot']] as const) {
      const d = await openSettings(ann, 'access');
      await d.locator(`[data-tool="${tool}"]`).click();
      await expect(d).toHaveCount(0);
      const opened = ann.locator(`[data-region="${region}"]`);
      await expect(opened).toBeVisible();
      await ann.keyboard.press('Escape');
      await expect(opened).toHaveCount(0);
    }
    const d = await openSettings(ann, 'access');
    await d.locator('[data-tool="audit"]').click();
    await expect(d).toHaveCount(0);
    await expect(ann.locator('[data-region="main"] [data-region="audit"]')).toBeVisible();
  } finally {
    await Promise.all([c.ann.close(), c.bob.close()]);
  }
});

for (const lang of ['en', 'ru']) {
  test(`every tab of the dialog, and the channel list's header, in ${lang}`, async ({ browser }, info) => {
    const c = await club(browser, `set-shot-${lang}`, { lang });
    try {
      await addRole(c.ann.request, c.serverId, 'Moderators', { canManageChannels: true });
      const ann = await openShell(c.ann, `/s/${c.handle}`);
      await shot(ann, info, `channel-list-header-${lang}`);
      const d = await openSettings(ann);
      await shot(ann, info, `settings-overview-${lang}`);
      await d.locator('[data-settings-tab="channels"]').click();
      await expect(d.locator('[data-region="settings-channels"]')).toHaveAttribute('data-roles', 'loaded');
      await d.locator('[data-preset="staff"]').click();
      await expect(d.locator(`[data-editor="${c.channels.general}"]`)).toHaveAttribute('data-rules', 'loaded');
      await shot(ann, info, `settings-channels-${lang}`);
      await d.locator('[data-region="channel-editor"]').scrollIntoViewIfNeeded();
      await shot(ann, info, `settings-channel-editor-${lang}`);
      await d.locator('[data-settings-tab="invites"]').click();
      await expect(d.locator('[data-invite-link]')).toHaveValue(/\/invite\//u);
      await d.locator(`[data-friend="${c.carolId}"]`).click();
      await shot(ann, info, `settings-invites-${lang}`);
      await d.locator('[data-settings-tab="access"]').click();
      await shot(ann, info, `settings-access-${lang}`);
    } finally {
      await Promise.all([c.ann.close(), c.bob.close()]);
    }
  });
}
