// Creating a server from the rail and from the welcome screen: name, address, visibility and colour
// reach the service, the created server has its link, a friend is invited and accepts from the
// invite page, then has the server. Screenshots of both steps in both languages.

import type { Browser, BrowserContext, Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';
import { PASSWORD, signIn } from './support/space';

const dialog = (page: Page) => page.locator('[data-region="create-server"] [role="dialog"]');

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

interface Friends {
  ann: BrowserContext;
  bob: BrowserContext;
  annId: string;
  bobId: string;
  bobNick: string;
}

/** Two friends (unless told otherwise) who share no server yet, each signed in in a context of their own. */
async function twoFriends(browser: Browser, tag: string, lang = 'en', befriended = true): Promise<Friends> {
  const annEmail = uniqueEmail(`${tag}-ann`);
  const bobEmail = uniqueEmail(`${tag}-bob`);
  const suffix = Date.now().toString(36).slice(-5);
  const ids = await shared.seed({
    users: [{ email: annEmail, password: PASSWORD, nickname: `ann_${suffix}` }, { email: bobEmail, password: PASSWORD, nickname: `bob_${suffix}` }],
    friends: befriended ? [[annEmail, bobEmail]] : [],
  });
  const open = async (email: string) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await signIn(context, email);
    await context.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    return context;
  };
  return { ann: await open(annEmail), bob: await open(bobEmail), annId: ids.users[annEmail]!, bobId: ids.users[bobEmail]!, bobNick: `bob_${suffix}` };
}

test('a server is created with name, address, visibility and colour; a friend invited from the dialog accepts and has it', async ({ browser }) => {
  const f = await twoFriends(browser, 'mk-srv');
  try {
    const ann = await f.ann.newPage();
    await ann.goto(`${serviceOrigin}/`);
    const create = ann.locator('[data-region="server-rail"] [data-action="rail-create-server"]');
    await create.click();
    await expect(dialog(ann)).toHaveAttribute('data-step', 'space');
    const name = dialog(ann).getByLabel('Server name');
    await expect(name).toBeFocused();

    // The address follows the name in the one handle form: the "." of the name is no part of it.
    const handle = `peak.club ${Date.now().toString(36)}`;
    await name.fill(`Peak ${handle}`);
    const address = dialog(ann).getByLabel('Server address');
    const expected = `peak_${handle.replace(/[^a-z0-9]+/g, '_')}`;
    await expect(address).toHaveValue(expected);
    await expect(dialog(ann).locator('[data-region="create-server-preview"]')).toContainText(`Peak ${handle}`);
    // A typed address with a "." is refused; one with leading "@@" and capitals is kept bare and lower-case.
    await address.fill('my.club');
    await expect(address).toHaveAttribute('aria-invalid', 'true');
    await expect(dialog(ann).getByRole('button', { name: 'Create server' })).toBeDisabled();
    const typed = `@@Peak_${Date.now().toString(36)}`;
    await address.fill(typed);
    const stored = typed.replace(/^@+/, '').toLowerCase();
    await expect(address).toHaveValue(stored);
    await expect(address).toHaveAttribute('aria-invalid', 'false');
    await dialog(ann).getByText('Public', { exact: true }).click();
    await dialog(ann).getByRole('button', { name: '#7DA0D6' }).click();

    const since = (await shared.log({ path: '/api/servers' })).at(-1)?.seq ?? 0;
    await dialog(ann).getByRole('button', { name: 'Create server' }).click();

    // Step two: the team.
    await expect(dialog(ann)).toHaveAttribute('data-step', 'team');
    await expect(dialog(ann).getByRole('heading', { name: 'Invite friends' })).toBeVisible();
    // Other tests share the service's log: this member's request is the one with this name.
    const sent = (await shared.log({ since, path: '/api/servers' })).find((e) => e.method === 'POST' && e.path === '/api/servers' && (e.body as { name?: string }).name === `Peak ${handle}`);
    expect(sent?.body).toEqual({ name: `Peak ${handle}`, color: '#7DA0D6', username: stored, isPublic: true });
    // The created server is open under its own address.
    await expect(ann).toHaveURL(new RegExp(`/s/${stored}$`));
    const link = dialog(ann).locator('[data-region="create-server-link"] input');
    await expect(link).toHaveValue(new RegExp(`^${serviceOrigin}/invite/[0-9a-f]{32}$`));
    const friend = dialog(ann).locator(`[data-friend="${f.bobId}"]`);
    await expect(friend).toContainText(f.bobNick);
    await expect(dialog(ann).getByRole('button', { name: 'Invite', exact: true })).toBeDisabled();
    await friend.getByRole('checkbox').check();
    await expect(friend.getByRole('combobox', { name: `Role for ${f.bobNick}` })).toHaveValue('');
    const inviteSince = (await shared.log({ path: '/api/servers' })).at(-1)?.seq ?? 0;
    await dialog(ann).getByRole('button', { name: 'Invite (1)' }).click();
    await expect(ann.locator('[data-kind="toast"]').filter({ hasText: 'Invites sent: 1' })).toBeVisible();
    await expect(ann.locator('[data-region="create-server"]')).toHaveCount(0);
    // Without a role chosen the request carries none.
    const invited = (await shared.log({ since: inviteSince })).filter((e) => e.path.endsWith('/invite-friends') && (JSON.stringify(e.body) ?? '').includes(f.bobId));
    expect(invited.map((e) => e.body)).toEqual([{ userIds: [f.bobId] }]);

    // Bob opens the invite he was sent and joins.
    const [invitation] = await shared.serverInvitations(f.bobId);
    expect(invitation?.fromUserId).toBe(f.annId);
    const bob = await f.bob.newPage();
    await bob.goto(`${serviceOrigin}/invite/${invitation!.token}`);
    const panel = bob.locator('[data-region="invite-page"] section');
    await expect(panel).toHaveAttribute('data-state', 'found');
    await expect(panel).toContainText(`Peak ${handle}`);
    await expect(panel).toContainText('1 member');
    await panel.getByRole('button', { name: 'Join' }).click();
    await expect(bob.locator(`[data-region="server-rail"] [aria-label="Peak ${handle}"]`)).toBeVisible();
    await expect(bob.locator('[data-region="server-rail"] [aria-current="page"]')).toHaveAttribute('aria-label', `Peak ${handle}`);
    // Opened again, the invite takes a member straight to the server, with no Join asked.
    await bob.goto(`${serviceOrigin}/invite/${invitation!.token}`);
    await expect(bob.locator('[data-region="server-rail"] [aria-current="page"]')).toHaveAttribute('aria-label', `Peak ${handle}`);
  } finally {
    await Promise.all([f.ann.close(), f.bob.close()]);
  }
});

test('a name in Cyrillic only gives no address, so creating waits for one; a refusal stays in the dialog', async ({ browser }) => {
  const f = await twoFriends(browser, 'mk-cyr');
  try {
    const ann = await f.ann.newPage();
    await ann.goto(`${serviceOrigin}/`);
    await ann.locator('[data-region="server-rail"] [data-action="rail-create-server"]').click();
    await dialog(ann).getByLabel('Server name').fill('Горный клуб');
    const address = dialog(ann).getByLabel('Server address');
    await expect(address).toHaveValue('');
    await expect(dialog(ann).getByRole('button', { name: 'Create server' })).toBeDisabled();
    await expect(dialog(ann).locator('[data-region="create-server-preview"]')).toContainText('ГК');
    await shared.fault({ path: '/api/servers', method: 'POST', status: 409, error: 'public handle already taken', times: 1 });
    await address.fill(`gorny_${Date.now().toString(36)}`);
    await dialog(ann).getByRole('button', { name: 'Create server' }).click();
    await expect(dialog(ann).getByRole('alert')).toHaveText('This @handle is already taken by a user or server');
    await expect(dialog(ann)).toHaveAttribute('data-step', 'space');
    await dialog(ann).getByRole('button', { name: 'Create server' }).click();
    await expect(dialog(ann)).toHaveAttribute('data-step', 'team');
    await dialog(ann).getByRole('button', { name: 'Skip' }).click();
    await expect(ann.locator('[data-region="create-server"]')).toHaveCount(0);
    await expect(ann.locator('[data-region="server-rail"] [aria-label="Горный клуб"]')).toBeVisible();
    // Escape closes the dialog and gives the focus back to the rail's entry.
    const create = ann.locator('[data-region="server-rail"] [data-action="rail-create-server"]');
    await create.click();
    await expect(dialog(ann)).toBeVisible();
    await ann.keyboard.press('Escape');
    await expect(ann.locator('[data-region="create-server"]')).toHaveCount(0);
    await expect(create).toBeFocused();
  } finally {
    await Promise.all([f.ann.close(), f.bob.close()]);
  }
});

test('a member with nothing yet creates a space from the welcome screen\'s row, pressed with Enter', async ({ browser }) => {
  const f = await twoFriends(browser, 'mk-welcome', 'en', false);
  try {
    const ann = await f.ann.newPage();
    await ann.goto(`${serviceOrigin}/`);
    const row = ann.locator('[data-region="welcome"] [data-start="server"]');
    await expect(row).toContainText('Create a space');
    await row.focus();
    await row.press('Enter');
    await expect(dialog(ann).getByLabel('Server name')).toBeFocused();
    await ann.keyboard.press('Escape');
    await expect(ann.locator('[data-region="create-server"]')).toHaveCount(0);
    await expect(row).toBeFocused();
  } finally {
    await Promise.all([f.ann.close(), f.bob.close()]);
  }
});

test('the team step finds people who are not friends on the service, the older search cancelled', async ({ browser }) => {
  const f = await twoFriends(browser, 'mk-find');
  const stranger = uniqueEmail('mk-find-cleo');
  const cleo = `cleo_${Date.now().toString(36).slice(-6)}`;
  await shared.seed({ users: [{ email: stranger, password: PASSWORD, nickname: cleo }] });
  try {
    const ann = await f.ann.newPage();
    await ann.goto(`${serviceOrigin}/`);
    await ann.locator('[data-region="server-rail"] [data-action="rail-create-server"]').click();
    await dialog(ann).getByLabel('Server name').fill(`Find ${Date.now().toString(36)}`);
    await dialog(ann).getByRole('button', { name: 'Create server' }).click();
    await expect(dialog(ann)).toHaveAttribute('data-step', 'team');
    const search = dialog(ann).getByRole('searchbox', { name: 'Search friends' });
    // This page's own searches: other tests' pages search the shared service too.
    const asked: string[] = [];
    ann.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/search') asked.push(new URL(request.url()).searchParams.get('q') ?? '');
    });
    const cancelled: string[] = [];
    ann.on('requestfailed', (request) => {
      if (new URL(request.url()).pathname === '/api/search') cancelled.push(`${new URL(request.url()).searchParams.get('q')} ${request.failure()?.errorText}`);
    });
    // One letter after the "@" asks nobody; a search still under way when the query changes is
    // cancelled, so its late answer (nobody) never replaces the newer one.
    await search.fill('@c');
    // Only this page's search is held (its address is the new server's own).
    await shared.fault({ path: '/api/search', method: 'GET', delayMs: 1500, times: 1, headers: { referer: ann.url() } });
    await search.fill('zz');
    await expect.poll(() => asked).toEqual(['zz']);
    await search.fill(`@${cleo}`);
    const found = dialog(ann).locator('[data-stranger]');
    await expect(found).toContainText(cleo);
    await expect(dialog(ann)).toContainText('Not your friends — via link');
    // The friend does not match.
    await expect(dialog(ann).locator('[data-friend]')).toHaveCount(0);
    expect(asked).toEqual(['zz', cleo]);
    // The browser dropped the older request; the newer results stand.
    await expect.poll(() => cancelled).toEqual(['zz net::ERR_ABORTED']);
    await expect(found).toContainText(cleo);
    await expect(dialog(ann)).not.toContainText('No one found');
    await search.fill('zzzz-nobody');
    await expect(dialog(ann)).toContainText('No one found for “zzzz-nobody”');
  } finally {
    await Promise.all([f.ann.close(), f.bob.close()]);
  }
});

for (const lang of ['en', 'ru'] as const) {
  test(`create-server dialog screens, ${lang}`, async ({ browser }, info) => {
    const f = await twoFriends(browser, `mk-shot-${lang}`, lang);
    try {
      const ann = await f.ann.newPage();
      await ann.goto(`${serviceOrigin}/`);
      await ann.locator('[data-region="server-rail"] [data-action="rail-create-server"]').click();
      await dialog(ann).locator('input').first().fill('Mountain Climbing Club');
      // The shared service has one server per address: the picture's own.
      await dialog(ann).locator('input').nth(1).fill(`mountain_${lang}_${Date.now().toString(36)}`);
      await shot(ann, info, `${lang}-01-create-space`);
      await dialog(ann).locator('button[type="submit"]').click();
      await expect(dialog(ann)).toHaveAttribute('data-step', 'team');
      await dialog(ann).locator(`[data-friend="${f.bobId}"] input[type="checkbox"]`).check();
      await expect(dialog(ann).locator('[data-region="create-server-link"] input')).toHaveValue(/\/invite\//);
      await shot(ann, info, `${lang}-02-create-team`);
    } finally {
      await Promise.all([f.ann.close(), f.bob.close()]);
    }
  });
}
