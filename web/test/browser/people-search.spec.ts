// The narrow layout's people-and-servers search: offered in the phone's top bar only there, sent a
// quarter second after the last change (on the page clock) and not at all for one letter after
// "@", a person found opening the conversation and a server its preview, closing by Escape, the
// close button and a press outside; a preview the service refuses says so. Screenshots in both
// languages.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test, type TwoMembers } from './support/twoMembers';

const panel = (page: Page) => page.locator('[data-region="people-search"]');
const toggle = (page: Page) => page.locator('[data-region="mobile-view"] [data-action="people-search"]');
const field = (page: Page) => panel(page).locator('input');

async function nicknameOf(m: TwoMembers): Promise<string> {
  return ((await (await m.bobContext.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

/** A public server of Bob's that Ann has not joined. */
async function bobsOpenServer(m: TwoMembers, tag: string, named?: string): Promise<{ id: string; handle: string; name: string }> {
  const handle = `trail_${tag}_${Date.now().toString(36)}`.slice(0, 32);
  const name = named ?? `Trail ${tag} ${Date.now().toString(36)}`;
  const ids = await shared.seed({ users: [], servers: [{ name, ownerEmail: m.space.bob, username: handle, isPublic: true, channels: [{ name: 'welcome' }] }] });
  return { id: ids.servers[name]!, handle, name };
}

async function searched(since: number): Promise<Array<string | null>> {
  return (await shared.log({ since, path: '/api/search' })).map((e) => new URL(e.url).searchParams.get('q'));
}

test('the search finds people and servers on the narrow layout only, waits for the typing to stop, and opens what is chosen', async ({ twoMembers }) => {
  const m = await twoMembers('psearch');
  const trail = await bobsOpenServer(m, 'ps');
  const bobNick = await nicknameOf(m);
  const ann = await m.annContext.newPage();
  await ann.setViewportSize({ width: 1280, height: 800 });
  await ann.clock.install();
  await ann.goto(`${serviceOrigin}/`);
  await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-layout', 'wide');
  await expect(toggle(ann)).toHaveCount(0);

  await ann.setViewportSize({ width: 390, height: 800 });
  await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-layout', 'narrow');
  await toggle(ann).click();
  await expect(panel(ann).getByRole('textbox', { name: 'Search people and servers' })).toBeFocused();
  await expect(field(ann)).toHaveAttribute('autocapitalize', 'off');
  await expect(field(ann)).toHaveAttribute('spellcheck', 'false');

  const since = (await shared.log({ path: '/api/search' })).at(-1)?.seq ?? 0;
  await ann.clock.pauseAt(await ann.evaluate(() => Date.now() + 50));
  // One letter after "@" is too short: nothing goes out, however long it waits.
  await field(ann).fill('@b');
  await ann.clock.runFor(1000);
  await field(ann).fill(`@${bobNick}`);
  await expect(panel(ann)).toContainText('Searching…');
  await ann.clock.runFor(249);
  expect(await searched(since)).toEqual([]);
  await ann.clock.runFor(1);
  const person = panel(ann).locator(`[data-section="people"] [data-user="${m.bobId}"]`);
  await expect(person).toContainText(`@${bobNick}`);
  // The "@" stays in the one request sent.
  expect(await searched(since)).toEqual([`@${bobNick}`]);
  await ann.clock.resume();
  await person.click();
  await expect(panel(ann)).toHaveCount(0);
  await expect(ann.locator('[data-region="dm"]')).toHaveAttribute('data-user', m.bobId);
  // The conversation fills the phone's screen; the search is on the list screens.
  await ann.locator('[data-region="dm"]').getByRole('button', { name: 'Back' }).click();

  // A server found opens as its preview.
  await toggle(ann).click();
  await field(ann).fill(trail.name);
  const server = panel(ann).locator(`[data-section="servers"] [data-server="${trail.id}"]`);
  await expect(server).toContainText(`@${trail.handle} · 1 members`);
  await server.click();
  await expect(panel(ann)).toHaveCount(0);
  await expect(ann).toHaveURL(new RegExp(`/s/${trail.handle}(/|$)`, 'u'));
  // The phone shows the previewed server's own screen.
  await expect(ann.locator(`[data-screen="server"][data-server="${trail.id}"]`)).toBeVisible();

  // Escape, the close button and a press outside each close it, forgetting the text.
  for (const how of ['Escape', 'close', 'outside'] as const) {
    await toggle(ann).click();
    await field(ann).fill('zz-nobody-here');
    await expect(panel(ann)).toContainText('Nothing found');
    if (how === 'Escape') await ann.keyboard.press('Escape');
    else if (how === 'close') await panel(ann).getByRole('button', { name: 'Close' }).click();
    else await ann.mouse.click(200, 620);
    await expect(panel(ann)).toHaveCount(0);
    await toggle(ann).click();
    await expect(field(ann)).toHaveValue('');
    await ann.keyboard.press('Escape');
  }
});

test('a server whose preview the service refuses says it cannot be opened', async ({ twoMembers }) => {
  const m = await twoMembers('psearch-refused');
  const trail = await bobsOpenServer(m, 'pr');
  const ann = await m.annContext.newPage();
  await ann.setViewportSize({ width: 390, height: 800 });
  await ann.goto(`${serviceOrigin}/`);
  await shared.fault({ path: `/api/servers/${trail.id}/preview`, method: 'GET', status: 404, error: 'server not found', times: 1 });
  await toggle(ann).click();
  await field(ann).fill(trail.name);
  await panel(ann).locator(`[data-server="${trail.id}"]`).click();
  await expect(ann.locator('[data-kind="toast"]').filter({ hasText: 'Could not open the server preview' })).toHaveCount(1);
  await expect(ann).not.toHaveURL(new RegExp(`/s/${trail.handle}`, 'u'));
});

for (const lang of ['en', 'ru'] as const) {
  test(`people search screen, ${lang}`, async ({ twoMembers }, info) => {
    const m = await twoMembers(`psearch-shot-${lang}`);
    const bobNick = await nicknameOf(m);
    // Named after Bob, so one search finds them both.
    await bobsOpenServer(m, `sh${lang}`, `${bobNick} trail`);
    const ann = await m.annContext.newPage();
    await ann.setViewportSize({ width: 390, height: 800 });
    await ann.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
    await ann.goto(`${serviceOrigin}/`);
    await toggle(ann).click();
    await field(ann).fill(bobNick);
    await expect(panel(ann).locator(`[data-section="people"] [data-user="${m.bobId}"]`)).toBeVisible();
    await expect(panel(ann).locator('[data-section="servers"]')).toBeVisible();
    await ann.evaluate(() => document.fonts.ready);
    await ann.screenshot({ path: info.outputPath(`${lang}-01-people-search.png`) });
  });
}
