// The channel header as two members meet it against the fake service: a pin made by one shows in
// the other's pinned bar live, search in the channel waits for the member to stop typing and brings
// in a message beyond the loaded pages, and read receipts are asked for in batches of at most 50
// ids, with the readers strip and panel on the author's side. Files dropped on the view join the
// composer's.

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import type { Space } from './support/space';
import { expect, test } from './support/twoMembers';

async function openChannel(page: Page, space: Space, channelId: string, language: 'en' | 'ru'): Promise<void> {
  await page.addInitScript((l) => {
    if (!localStorage.getItem('quorvale:lang')) localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, language);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 15_000 });
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', channelId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function post(context: BrowserContext, channelId: string, content: string): Promise<string> {
  const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

/** The request log's entries for one path since `since`, newest last. */
async function logged(path: string, since: number) {
  return (await shared.log({ since, path })).filter((e) => e.path === path);
}

/** The newest entry of the request log so far. */
async function lastSeq(): Promise<number> {
  return Math.max(0, ...(await shared.log()).map((e) => e.seq));
}

const rowWith = (page: Page, text: string) => page.locator('[data-message-id]').filter({ hasText: text });

test('a pin made by one member shows in the other member’s pinned bar without a reload', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels } = await twoMembers('header-pins');
  const channelId = channels.general!;
  await post(annContext, channelId, 'Meeting notes are in the shared folder');
  const agenda = `Agenda for Friday ${Date.now()}`;
  await post(annContext, channelId, agenda);
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space, channelId, 'en');
  await openChannel(bob, space, channelId, 'ru');
  await expect(bob.locator('[data-region="pinned-bar"]')).toHaveCount(0);
  // Beside a text channel's name: the members of its server online, the reader among them.
  await expect(ann.locator('[data-region="header-online"]')).toHaveText(/^[12] online$/);

  const row = rowWith(ann, agenda);
  await row.hover();
  await row.getByRole('button', { name: 'Pin', exact: true }).click();
  await expect(ann.locator('[data-region="pinned-bar"]')).toContainText(agenda);
  await expect(bob.locator('[data-region="pinned-bar"]')).toContainText(agenda);
  await expect(bob.locator('[data-region="pinned-bar"]')).toContainText('Закреплённые сообщения');
  await expect(bob.locator('[data-pinned-count]')).toHaveText('1');
  // Only members with the right to pin are offered it.
  await rowWith(bob, agenda).hover();
  await expect(rowWith(bob, agenda).locator('[data-action="unpin"], [data-action="pin"]')).toHaveCount(0);

  // Pressing the bar jumps to the message and lights it up.
  await bob.locator('[data-region="pinned-bar"]').click();
  await expect(rowWith(bob, agenda)).toHaveAttribute('data-highlighted', 'true');
  await bob.screenshot({ path: info.outputPath('header-pins-ru.png') });

  await ann.locator('[data-action="toggle-pins"]').click();
  await expect(ann.locator('[data-region="pins-panel"] [data-pinned]')).toHaveCount(1);
  await expect(ann.locator('[data-region="pins-panel"]')).toContainText(agenda);
  await ann.screenshot({ path: info.outputPath('header-pins-en.png') });

  // Unpinning takes it out of both bars.
  await row.hover();
  await row.getByRole('button', { name: 'Unpin', exact: true }).click();
  await expect(bob.locator('[data-region="pinned-bar"]')).toHaveCount(0);
  await expect(ann.locator('[data-region="pins-panel"]')).toContainText('No pinned messages');

  // A file dragged over the view shows where it goes; dropped, it joins the composer's files.
  const chat = ann.locator('[data-region="chat"]');
  const drag = (types: string[]) => chat.evaluate((el, kinds) => {
    const data = new DataTransfer();
    data.items.add(new File(['dropped bytes'], 'minutes.txt', { type: 'text/plain' }));
    for (const type of kinds) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }, types);
  await drag(['dragenter', 'dragover']);
  await expect(ann.locator('[data-region="chat-drop"]')).toContainText('We’ll attach it to #general');
  await drag(['drop']);
  await expect(ann.locator('[data-region="chat-drop"]')).toHaveCount(0);
  await expect(ann.locator('[data-region="composer-files"]')).toHaveAttribute('data-count', '1');
  await expect(ann.locator('[data-region="composer-files"]')).toContainText('minutes.txt');
});

test('three characters typed quickly send one search, 400 ms after the last; a result or a pin beyond the loaded pages is brought in in order and lit up', async ({ twoMembers }, info) => {
  test.setTimeout(90_000);
  const { space, annContext, channels } = await twoMembers('header-search');
  const channelId = channels.random!;
  const oldest = await post(annContext, channelId, 'The needle in the haystack is here');
  const first = await post(annContext, channelId, 'hay 1');
  for (let n = 2; n <= 120; n++) await post(annContext, channelId, `hay ${n}`);
  const page = await annContext.newPage();
  await page.clock.install();
  await openChannel(page, space, channelId, 'en');
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-loaded', '100');
  await expect(page.locator(`#msg-${oldest}`)).toHaveCount(0);

  await page.locator('[data-action="toggle-search"]').click();
  const input = page.getByRole('textbox', { name: 'Search in channel...' });
  await expect(input).toBeVisible();
  const path = `/api/channels/${channelId}/messages/search`;
  const since = await lastSeq();
  // Time stands still while the member types: only runFor moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  await input.pressSequentially('nee');
  await page.clock.runFor(399);
  await expect(page.locator('[data-region="search-panel"]')).not.toContainText('Searching messages');
  expect(await logged(path, since)).toEqual([]);
  await page.clock.runFor(1);
  await page.clock.resume();
  await expect(page.locator('[data-region="search-panel"] [data-result]')).toHaveCount(1);
  const searches = await logged(path, since);
  expect(searches.map((e) => new URL(e.url).searchParams.get('q'))).toEqual(['nee']);
  await page.screenshot({ path: info.outputPath('header-search-en.png') });

  await page.locator(`[data-result="${oldest}"]`).click();
  const row = page.locator(`#msg-${oldest}`);
  await expect(row).toHaveAttribute('data-highlighted', 'true');
  // Before every loaded message: the first row after the prelude.
  await expect(page.locator(`[data-index="1"] #msg-${oldest}`)).toHaveCount(1);

  // A pin from before the loaded pages: the bar brings it in like a search result.
  expect((await annContext.request.post(`${serviceOrigin}/api/channels/${channelId}/messages/${first}/pin`)).ok()).toBe(true);
  // The same panels in Russian.
  await page.evaluate(() => localStorage.setItem('quorvale:lang', 'ru'));
  await page.reload();
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  await expect(page.locator(`#msg-${first}`)).toHaveCount(0);
  await page.locator('[data-region="pinned-bar"]').click();
  await expect(page.locator(`#msg-${first}`)).toHaveAttribute('data-highlighted', 'true');
  await page.locator('[data-action="toggle-search"]').click();
  await page.getByRole('textbox', { name: 'Поиск в канале...' }).fill('needle');
  await expect(page.locator('[data-region="search-panel"] [data-result]')).toHaveCount(1);
  await page.screenshot({ path: info.outputPath('header-search-ru.png') });
});

test('read receipts go out in batches of at most 50 ids; a live read shows in the strip and the readers panel', async ({ twoMembers }, info) => {
  test.setTimeout(90_000);
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('header-readers');
  const channelId = channels.general!;
  for (let n = 1; n <= 80; n++) await post(annContext, channelId, `status report ${n}`);
  const since = await lastSeq();
  const ann = await annContext.newPage();
  await openChannel(ann, space, channelId, 'en');
  const path = `/api/channels/${channelId}/messages/readers/batch`;
  await expect.poll(async () => (await logged(path, since)).length, { timeout: 15_000 }).toBeGreaterThan(0);

  const last = rowWith(ann, 'status report 80');
  await expect(last).toBeVisible();
  await expect(last.locator('[data-region="readers-strip"]')).toHaveCount(0);
  // Bob reads the channel: Ann's latest message is read by one, live.
  expect((await bobContext.request.post(`${serviceOrigin}/api/channels/${channelId}/read`)).ok()).toBe(true);
  await expect(last.locator('[data-region="readers-strip"]')).toContainText('Read by 1');

  // A new message of Ann's is asked about on its own.
  const fresh = `one more report ${Date.now()}`;
  await ann.getByTestId('composer-input').fill(fresh);
  await ann.getByTestId('composer-input').press('Enter');
  // Sent, or already read back from the service (a resumed connection reloads the page): not sending.
  await expect(rowWith(ann, fresh)).toHaveAttribute('data-status', /^(sent|)$/);
  await expect.poll(async () => (await logged(path, since)).some((e) => (e.body as { messageIds: string[] }).messageIds.length === 1), { timeout: 15_000 }).toBe(true);
  const batches = (await logged(path, since)).map((e) => (e.body as { messageIds: string[]; limit: number }));
  expect(batches[0]!.messageIds).toHaveLength(50);
  for (const batch of batches) {
    expect(batch.messageIds.length).toBeLessThanOrEqual(50);
    expect(batch.limit).toBe(6);
  }

  await last.locator('[data-region="readers-strip"]').click();
  const panel = ann.locator('[data-region="readers-panel"]');
  await expect(panel.locator(`[data-reader="${bobId}"]`)).toHaveCount(1);
  await expect(panel).toContainText('Read by 1');
  await ann.screenshot({ path: info.outputPath('header-readers-en.png') });
  // Pressing a reader opens their profile.
  await panel.locator(`[data-reader="${bobId}"]`).click();
  await expect(ann.locator(`[data-region="profile-card"][data-user="${bobId}"]`)).toBeVisible();

  await ann.evaluate(() => localStorage.setItem('quorvale:lang', 'ru'));
  await ann.reload();
  await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  await rowWith(ann, 'status report 80').hover();
  await rowWith(ann, 'status report 80').locator('[data-action="read-by"]').click();
  await expect(ann.locator('[data-region="readers-panel"]')).toContainText('Прочитали: 1');
  await ann.screenshot({ path: info.outputPath('header-readers-ru.png') });
});

test('a jump from a reply quote closes the search; in a narrow window the header’s back button leads to the server’s channels', async ({ twoMembers }) => {
  const { space, annContext, channels } = await twoMembers('header-menu', { ann: { viewport: { width: 600, height: 800 } } });
  const channelId = channels.general!;
  const question = await post(annContext, channelId, 'Who has the keys to room 4?');
  const answer = await annContext.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content: 'I do, until six', replyToId: question } });
  expect(answer.ok()).toBe(true);
  const page = await annContext.newPage();
  await openChannel(page, space, channelId, 'en');

  await page.locator('[data-action="toggle-search"]').click();
  await expect(page.locator('[data-region="search-panel"]')).toBeVisible();
  await rowWith(page, 'I do, until six').getByRole('button', { name: /Who has the keys/ }).click();
  await expect(page.locator('[data-region="search-panel"]')).toHaveCount(0);
  await expect(page.locator(`#msg-${question}`)).toHaveAttribute('data-highlighted', 'true');

  await page.locator('[data-region="channel-header"]').getByRole('button', { name: 'Back' }).click();
  await expect(page.locator('[data-mobile-screen]')).toHaveAttribute('data-mobile-screen', 'serverChannels');
  await expect(page.locator(`[data-region="mobile-channels"] button[data-channel="${channelId}"]`)).toBeVisible();
});
