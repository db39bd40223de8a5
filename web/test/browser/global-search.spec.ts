// The desktop search panel against the fake service: opened by Ctrl+F and by its trigger, it finds
// a friend's conversation once (never again among the people the service finds), a stranger, a
// conversation's and a channel's messages, channels (a query with "ё" finding an "е") and servers;
// a search still out when the query changes is cancelled and only the last query's results show;
// every search carries the session in the desktop bearer header and never in its address. Keys
// and the pointer run results; Ctrl+F does nothing on the narrow layout. Screenshots in both languages.

import type { APIRequestContext, Page } from '@playwright/test';
import { desktopShell } from './support/boot';
import { desktopPageOrigin, expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';

const PASSWORD = 'correct horse';
const panel = (page: Page) => page.locator('[data-region="global-search"]');
const field = (page: Page) => panel(page).locator('input');
const section = (page: Page, key: string) => panel(page).locator(`[data-section="${key}"]`);

interface World {
  word: string;
  token: string;
  annId: string;
  bobId: string;
  cleoId: string;
  mineId: string;
  openId: string;
  openHandle: string;
  trailId: string;
  pinesId: string;
  generalId: string;
}

/** Letters only, so the word stays one search word. */
function uniqueWord(): string {
  return `zephyr${Math.random().toString(36).replace(/[^a-z]/gu, '').slice(0, 6)}`;
}

async function channelsOf(request: APIRequestContext, token: string, serverId: string): Promise<Record<string, string>> {
  const answer = await request.get(`${serviceOrigin}/api/servers/${serverId}`, { headers: { Authorization: `Bearer ${token}` } });
  const server = (await answer.json()) as { channels: Array<{ id: string; name: string }> };
  return Object.fromEntries(server.channels.map((c) => [c.name, c.id]));
}

/**
 * Ann's space, every name holding one word of this test's own: her friend Bob with a conversation,
 * Cleo whom she does not know, her server with a trail and a pines channel, Cleo's public server.
 */
async function seedWorld(request: APIRequestContext): Promise<World> {
  const word = uniqueWord();
  const [ann, bob, cleo] = ['ann', 'bob', 'cleo'].map((who) => uniqueEmail(`gs-${who}`));
  const mine = `${word} Hikers`;
  const open = `${word} Open`;
  const openHandle = `${word}_open`.slice(0, 32);
  const ids = await shared.seed({
    users: [
      { email: ann!, password: PASSWORD, nickname: `ann_${word}`.slice(0, 30), username: `Ann ${word}` },
      { email: bob!, password: PASSWORD, nickname: `bob_${word}`.slice(0, 30) },
      { email: cleo!, password: PASSWORD, nickname: `cleo_${word}`.slice(0, 30) },
    ],
    servers: [
      { name: mine, ownerEmail: ann!, username: `${word}_hikers`.slice(0, 32), memberEmails: [bob!], channels: [{ name: 'general' }, { name: `trail-${word}` }, { name: `елки-${word}` }, { name: 'Lounge', type: 'voice' }] },
      { name: open, ownerEmail: cleo!, username: openHandle, isPublic: true, channels: [{ name: 'welcome' }] },
    ],
    friends: [[ann!, bob!]],
  });
  const login = await request.post(`${serviceOrigin}/api/auth/login`, { data: { email: ann, password: PASSWORD } });
  const { token } = (await login.json()) as { token: string };
  const [annId, bobId, cleoId] = [ids.users[ann!]!, ids.users[bob!]!, ids.users[cleo!]!];
  await shared.seedDm(annId, bobId, [
    { authorId: bobId, content: `bring the ${word} map on saturday`, timestamp: new Date(Date.now() - 3_600_000).toISOString() },
    { authorId: annId, content: 'sure', timestamp: new Date(Date.now() - 3_000_000).toISOString() },
  ]);
  const channels = await channelsOf(request, token, ids.servers[mine]!);
  await request.post(`${serviceOrigin}/api/channels/${channels.general}/messages`, { headers: { Authorization: `Bearer ${token}` }, data: { content: `meet at the ${word} gate at nine` } });
  // Ann's login above is a session of its own; the page gets the same token through the shell.
  return {
    word, token, annId, bobId, cleoId, mineId: ids.servers[mine]!, openId: ids.servers[open]!, openHandle,
    trailId: channels[`trail-${word}`]!, pinesId: channels[`елки-${word}`]!, generalId: channels.general!,
  };
}

async function openAsAnn(page: Page, world: World, lang?: 'en' | 'ru'): Promise<void> {
  await page.context().clearCookies();
  await desktopShell(page, { token: world.token });
  if (lang) {
    await page.addInitScript((l) => {
      localStorage.setItem('quorvale:lang', l);
      localStorage.setItem('quorvale:cookie-consent', '1');
    }, lang);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${desktopPageOrigin}/`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-layout', 'wide');
  await expect(page.locator('[data-region="main"] [data-region="loading"]')).toHaveCount(0);
}

const searchPaths = new Set(['/api/search', '/api/messages/search']);

test('the search panel finds chats, people, messages, channels and servers, with older searches cancelled', async ({ page }) => {
  const world = await seedWorld(page.request);
  const asked: string[] = [];
  const cancelled: string[] = [];
  const answered: string[] = [];
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (searchPaths.has(url.pathname)) answered.push(`${url.pathname} ${url.searchParams.get('q')}`);
  });
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (searchPaths.has(url.pathname)) asked.push(`${url.pathname} ${url.searchParams.get('q')}`);
  });
  page.on('requestfailed', (request) => {
    const url = new URL(request.url());
    if (searchPaths.has(url.pathname)) cancelled.push(`${url.pathname} ${url.searchParams.get('q')} ${request.failure()?.errorText}`);
  });
  await openAsAnn(page, world);

  // The trigger names the shortcut; the shortcut opens the panel with the field focused.
  await expect(page.locator('[data-action="global-search"]')).toHaveAttribute('title', 'Ctrl+F');
  await page.keyboard.press('Control+f');
  await expect(field(page)).toBeFocused();
  // Without a query: the hint's place is taken by the recent conversations.
  await expect(section(page, 'recent').locator(`[data-id="dm:${world.bobId}"]`)).toBeVisible();

  // This page's message search is held, so the next query change finds it still out.
  const part = world.word.slice(0, 7);
  await shared.fault({ path: '/api/messages/search', method: 'GET', hang: true, times: 1, headers: { authorization: `Bearer ${world.token}` } });
  await field(page).fill(part);
  await expect.poll(() => asked).toContain(`/api/messages/search ${part}`);
  // People and servers for it have come back; only the message search is still out.
  await expect.poll(() => answered).toContain(`/api/search ${part}`);
  await expect(panel(page).locator('[data-region="global-search-spinner"]')).toBeVisible();
  await field(page).fill(world.word);
  await expect.poll(() => cancelled).toEqual([`/api/messages/search ${part} net::ERR_ABORTED`]);

  // Bob is listed once, as the conversation; Cleo, whom Ann does not know, as a person found.
  const chats = section(page, 'chats');
  await expect(chats.locator(`[data-id="user:${world.cleoId}"]`)).toContainText(`@cleo_${world.word}`);
  await expect(chats.locator(`[data-id="dm:${world.bobId}"]`)).toHaveCount(1);
  await expect(chats.locator(`[data-id="user:${world.bobId}"]`)).toHaveCount(0);
  const messages = section(page, 'messages');
  await expect(messages.locator('[data-kind="message"]').filter({ hasText: `bring the ${world.word} map on saturday` })).toHaveCount(1);
  await expect(messages.locator('[data-kind="message"]').filter({ hasText: `#general` })).toContainText(`: meet at the ${world.word} gate at nine`);
  await expect(section(page, 'channels').locator(`[data-id="channel:${world.trailId}"]`)).toContainText(`${world.word} Hikers · `);
  await expect(section(page, 'servers').locator(`[data-id="server:${world.mineId}"]`)).toContainText('Your server');
  await expect(section(page, 'servers').locator(`[data-id="server:${world.openId}"]`)).toContainText(`@${world.openHandle} · 1 members`);
  await expect(panel(page).locator('[data-region="global-search-spinner"]')).toHaveCount(0);

  // Each question went out once per query that stood long enough; none carried the session in its address.
  const logged = [...await shared.log({ path: '/api/search' }), ...await shared.log({ path: '/api/messages/search' })];
  const rows = logged.filter((e) => searchPaths.has(e.path) && e.headers.authorization === `Bearer ${world.token}`);
  expect(rows.map((e) => `${e.path} ${new URL(e.url).searchParams.get('q')}`).sort()).toEqual(
    [`/api/messages/search ${part}`, `/api/messages/search ${world.word}`, `/api/search ${part}`, `/api/search ${world.word}`].sort(),
  );
  for (const row of rows) {
    const url = new URL(row.url);
    expect(row.url).not.toContain(world.token);
    expect([...url.searchParams.keys()].sort()).toEqual(row.path === '/api/search' ? ['q'] : ['limit', 'q']);
    if (row.path === '/api/messages/search') expect(url.searchParams.get('limit')).toBe('60');
  }

  // A filter shows its own section alone; the keys move through it and Enter opens the channel.
  await panel(page).getByRole('tab', { name: /Channels/u }).click();
  await expect(panel(page).locator('[data-section]')).toHaveCount(1);
  await field(page).fill(`ёлки ${world.word}`);
  await expect(section(page, 'channels').locator('[data-kind="channel"]')).toHaveCount(1);
  await expect(section(page, 'channels').locator(`[data-id="channel:${world.pinesId}"]`)).toHaveAttribute('data-active', 'true');
  await page.keyboard.press('Enter');
  await expect(panel(page)).toHaveCount(0);
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-channel', world.pinesId);

  // Reopened by the trigger it starts over: no query, all results, and the arrows move the row.
  await page.locator('[data-action="global-search"]').click();
  await expect(field(page)).toHaveValue('');
  await field(page).fill(world.word);
  await expect(panel(page).getByRole('tab', { name: /All/u })).toHaveAttribute('aria-selected', 'true');
  const first = panel(page).locator('[role="option"]').first();
  await expect(first).toHaveAttribute('data-active', 'true');
  await page.keyboard.press('ArrowUp');
  await expect(first).toHaveAttribute('data-active', 'true');
  await page.keyboard.press('ArrowDown');
  await expect(panel(page).locator('[role="option"]').nth(1)).toHaveAttribute('data-active', 'true');
  // The pointer runs a row too: Cleo's server opens as its preview.
  await section(page, 'servers').locator(`[data-id="server:${world.openId}"]`).click();
  await expect(panel(page)).toHaveCount(0);
  await expect(page).toHaveURL(new RegExp(`/s/${world.openHandle}(/|$)`, 'u'));

  // The clear button empties the field and keeps the focus there; without a query it closes.
  await page.keyboard.press('Control+f');
  await field(page).fill('something');
  await panel(page).getByRole('button', { name: 'Clear' }).click();
  await expect(field(page)).toHaveValue('');
  await expect(field(page)).toBeFocused();
  await panel(page).getByRole('button', { name: 'Close' }).click();
  await expect(panel(page)).toHaveCount(0);

  // The shortcut pressed while the panel is open takes the focus back to the field, text selected.
  await page.keyboard.press('Control+f');
  await field(page).fill(`cleo_${world.word}`);
  await field(page).evaluate((el) => (el as HTMLInputElement).blur());
  await page.keyboard.press('Control+f');
  await expect(field(page)).toBeFocused();
  expect(await field(page).evaluate((el) => [(el as HTMLInputElement).selectionStart, (el as HTMLInputElement).selectionEnd])).toEqual([0, `cleo_${world.word}`.length]);

  // The person found opens the conversation; Escape and a press outside close the panel.
  await section(page, 'chats').locator(`[data-id="user:${world.cleoId}"]`).click();
  await expect(page.locator('[data-region="main"]')).toHaveAttribute('data-dm', world.cleoId);
  await page.keyboard.press('Control+f');
  await page.keyboard.press('Escape');
  await expect(panel(page)).toHaveCount(0);
  await page.keyboard.press('Control+f');
  await expect(field(page)).toBeFocused();
  await page.locator('[data-region="home-sidebar"] h2').click();
  await expect(panel(page)).toHaveCount(0);

  // Nothing found says so; a filter with nothing of its own says that.
  await page.keyboard.press('Control+f');
  await field(page).fill(`${world.word} nothing-like-it`);
  await expect(panel(page).locator('[data-region="global-search-empty"]')).toHaveText('Nothing found');
  await field(page).fill(`cleo_${world.word}`);
  await expect(section(page, 'chats')).toContainText(`cleo_${world.word}`);
  await panel(page).locator('[data-filter="channels"]').click();
  await expect(panel(page).locator('[data-region="global-search-empty"]')).toHaveText('Nothing in this type');
  await page.keyboard.press('Escape');

  // The narrow layout has no panel: Ctrl+F is the browser's again.
  await page.setViewportSize({ width: 390, height: 800 });
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-layout', 'narrow');
  await expect(page.locator('[data-action="global-search"]')).toHaveCount(0);
  await page.keyboard.press('Control+f');
  await expect(panel(page)).toHaveCount(0);
});

for (const lang of ['en', 'ru'] as const) {
  test(`search panel screen, ${lang}`, async ({ page }, info) => {
    const world = await seedWorld(page.request);
    await openAsAnn(page, world, lang);
    await page.keyboard.press('Control+f');
    await field(page).fill(world.word);
    await expect(section(page, 'servers').locator(`[data-id="server:${world.openId}"]`)).toBeVisible();
    await expect(section(page, 'messages').locator('[data-kind="message"]')).toHaveCount(2);
    await expect(panel(page).locator('[data-region="global-search-spinner"]')).toHaveCount(0);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: info.outputPath(`${lang}-01-global-search.png`) });
    await panel(page).locator('[data-filter="channels"]').click();
    await expect(panel(page).locator('[data-section]')).toHaveCount(1);
    await page.screenshot({ path: info.outputPath(`${lang}-02-global-search-channels.png`) });
  });
}
