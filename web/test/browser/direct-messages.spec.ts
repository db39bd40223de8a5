// Direct conversations between two members against the fake service: opened from the home list
// and from a member's address, written and read live on both sides, the member's own copy merged
// into one row whichever comes first, retries under the same client id, grouping by the clock,
// a search result beyond the loaded page, a block refused by the service, and a notification's
// target landing on its message (in a conversation and in a channel).

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test, type TwoMembers } from './support/twoMembers';

async function befriend(m: TwoMembers): Promise<void> {
  const sent = await m.annContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: m.bobId } });
  const { id } = (await sent.json()) as { id: string };
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/friends/requests/${id}/accept`)).ok()).toBe(true);
}

async function nicknameOf(context: BrowserContext): Promise<string> {
  return ((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

const dm = (page: Page) => page.locator('[data-region="dm"]');
const rows = (page: Page, text: string) => dm(page).locator('[data-message-id]').filter({ hasText: text });

async function openByAddress(page: Page, nickname: string, otherId: string): Promise<void> {
  await page.goto(`${serviceOrigin}/@${nickname.toLowerCase()}`);
  await expect(dm(page)).toHaveAttribute('data-user', otherId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function send(page: Page, text: string): Promise<void> {
  await dm(page).getByTestId('composer-input').fill(text);
  await dm(page).getByTestId('composer-input').press('Enter');
}

test('a conversation opened from the home list and from an address is written and read live on both sides', async ({ twoMembers }) => {
  const m = await twoMembers('dm-live');
  await befriend(m);
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await ann.goto(`${serviceOrigin}/`);
  await ann.locator(`[data-region="main"] button[data-user="${m.bobId}"]`).click();
  await expect(dm(ann)).toHaveAttribute('data-user', m.bobId);
  await expect(dm(ann).getByTestId('composer-input')).toHaveAttribute('placeholder', /bob_/i);
  await openByAddress(bob, await nicknameOf(m.annContext), m.annId);

  const hello = `hello bob ${Date.now()}`;
  await send(ann, hello);
  await expect(rows(ann, hello)).toHaveCount(1);
  await expect(rows(ann, hello)).toHaveAttribute('data-status', 'sent');
  await expect(rows(bob, hello)).toHaveCount(1);
  const answer = `hi ann ${Date.now()}`;
  await send(bob, answer);
  await expect(rows(ann, answer)).toHaveCount(1);
  await expect(rows(bob, answer)).toHaveCount(1);
  // Bob looked at the conversation while it came: it is read, Ann's copy says so.
  await expect(rows(ann, hello).getByRole('img', { name: /^(Read|Прочитано)$/ })).toBeVisible();
});

test('the own copy that arrives before the service answers replaces the entry, and a retry keeps the client id', async ({ twoMembers }) => {
  const m = await twoMembers('dm-echo');
  const ann = await m.annContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);

  // The service stores and fans out at once, its answer reaches the page a second later.
  await ann.route(`**/api/dm/${m.bobId}/messages`, async (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    const response = await route.fetch();
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    await route.fulfill({ response });
  });
  const early = `early echo ${Date.now()}`;
  const answered = ann.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith(`/api/dm/${m.bobId}/messages`));
  await send(ann, early);
  await expect(rows(ann, early)).toHaveAttribute('data-status', 'sent');
  await answered;
  await expect(rows(ann, early)).toHaveCount(1);
  await ann.unroute(`**/api/dm/${m.bobId}/messages`);

  await shared.fault({ method: 'POST', path: `/api/dm/${m.bobId}/messages`, status: 500, error: 'internal error', times: 1 });
  const retried = `retried ${Date.now()}`;
  await send(ann, retried);
  await expect(rows(ann, retried)).toHaveAttribute('data-status', 'failed');
  await expect(dm(ann).getByTestId('composer-input')).toHaveValue('');
  const firstId = (await rows(ann, retried).getAttribute('data-message-id'))!;
  const sent = ann.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith(`/api/dm/${m.bobId}/messages`));
  await rows(ann, retried).getByRole('button', { name: /retry|повторить/i }).click();
  expect(((await sent).postDataJSON() as { clientMessageId: string }).clientMessageId).toBe(firstId);
  await expect(rows(ann, retried)).toHaveAttribute('data-status', 'sent');
  await expect(rows(ann, retried)).toHaveCount(1);
});

test('messages group under 5 minutes on one day; 5 minutes apart or across midnight they do not', async ({ twoMembers }) => {
  const m = await twoMembers('dm-group');
  const ann = await m.annContext.newPage();
  const at = (h: number, min: number, s: number, day = 10) => new Date(2026, 2, day, h, min, s).toISOString();
  await shared.seedDm(m.annId, m.bobId, [
    { authorId: m.bobId, content: 'first at noon', timestamp: at(12, 0, 0) },
    { authorId: m.bobId, content: 'four fifty-nine later', timestamp: at(12, 4, 59) },
    { authorId: m.bobId, content: 'five minutes after that', timestamp: at(12, 9, 59) },
    { authorId: m.bobId, content: 'just before midnight', timestamp: at(23, 59, 0) },
    { authorId: m.bobId, content: 'just after midnight', timestamp: at(0, 1, 0, 11) },
  ]);
  await ann.clock.setFixedTime(new Date(2026, 2, 11, 9, 0, 0));
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  const author = (text: string) => rows(ann, text).locator('[data-avatar-of]');
  await expect(author('first at noon')).toHaveCount(1);
  await expect(author('four fifty-nine later')).toHaveCount(0);
  await expect(author('five minutes after that')).toHaveCount(1);
  await expect(author('just after midnight')).toHaveCount(1);
  await expect(rows(ann, 'just after midnight').getByRole('separator')).toHaveCount(1);
});

test('a search result older than the loaded page is put in its place and marked', async ({ twoMembers }) => {
  const m = await twoMembers('dm-search');
  const start = Date.now() - 3 * 3600_000;
  const messages = Array.from({ length: 130 }, (_, i) => ({
    authorId: i % 2 ? m.annId : m.bobId, content: i === 3 ? 'the needle in the haystack' : `filler ${i}`, timestamp: new Date(start + i * 60_000).toISOString(),
  }));
  await shared.seedDm(m.annId, m.bobId, messages);
  const ann = await m.annContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  await expect(rows(ann, 'the needle')).toHaveCount(0);
  await dm(ann).getByRole('button', { name: /search messages|поиск/i }).click();
  await dm(ann).getByRole('search').getByRole('textbox').fill('needle');
  await dm(ann).getByRole('search').locator('button[data-result]').first().click();
  const needle = rows(ann, 'the needle');
  await expect(needle).toHaveAttribute('data-highlighted', 'true');
  await expect(needle).toBeInViewport();
  // In order: between its neighbours by time.
  const order = await dm(ann).locator('[data-message-id]').allTextContents();
  const at = order.findIndex((t) => t.includes('the needle'));
  expect(order[at + 1] ?? '').toContain('filler');
});

test('a send to a member who blocked the sender is refused by the service and shown; the text stays', async ({ twoMembers }) => {
  const m = await twoMembers('dm-block');
  const ann = await m.annContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  // Bob's block reaches the service first; Ann's page learns of it only from the refusal.
  await ann.route('**/api/gateway/**', (route) => route.abort());
  await ann.reload();
  await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/users/${m.annId}/block`)).ok()).toBe(true);
  const text = `are you there ${Date.now()}`;
  await send(ann, text);
  await expect(dm(ann).locator('[data-region="dm-blocked"]')).toHaveText(/cannot send messages|не можете/i);
  await expect(rows(ann, text)).toHaveAttribute('data-status', 'failed');
  await expect(dm(ann).getByRole('button', { name: /^(Call|Позвонить)$/ })).toBeDisabled();
  const stored = await (await m.bobContext.request.get(`${serviceOrigin}/api/dm/${m.annId}`)).json() as { messages: unknown[] };
  expect(stored.messages).toHaveLength(0);
});

test('a notification target opens the conversation or channel scrolled to its message, marked, also before the newest page', async ({ twoMembers }) => {
  const m = await twoMembers('dm-target');
  const start = Date.now() - 3 * 3600_000;
  // 250 messages: pages hold 100, so the target lies two pages before the newest one.
  const { ids } = await shared.seedDm(m.annId, m.bobId, Array.from({ length: 250 }, (_, i) => ({
    authorId: m.bobId, content: `line ${i}`, timestamp: new Date(start + i * 60_000).toISOString(),
  })));
  const ann = await m.annContext.newPage();
  await ann.goto(`${serviceOrigin}/?dm=${m.bobId}&message=${ids[5]}`);
  const target = dm(ann).locator(`[data-message-id="${ids[5]}"]`);
  await expect(target).toHaveAttribute('data-highlighted', 'true');
  await expect(target).toBeInViewport();
  await expect(dm(ann).locator(`[data-message-id="${ids[6]}"]`)).toHaveCount(1);

  for (let i = 0; i < 250; i++) {
    await m.bobContext.request.post(`${serviceOrigin}/api/channels/${m.channels.general}/messages`, { data: { content: `channel line ${i}`, clientMessageId: `c-${i}-${Date.now()}` } });
  }
  const log: Array<{ id: string; content: string }> = [];
  for (let before = ''; ;) {
    const page = await (await m.annContext.request.get(`${serviceOrigin}/api/channels/${m.channels.general}/messages?limit=100${before ? `&before=${before}` : ''}`)).json() as { messages: Array<{ id: string; content: string }>; has_more: boolean };
    log.unshift(...page.messages);
    if (!page.has_more) break;
    before = page.messages[0]!.id;
  }
  const early = log.find((x) => x.content === 'channel line 2')!;
  await ann.goto(`${serviceOrigin}/?channel=${m.channels.general}&message=${early.id}`);
  const row = ann.locator(`[data-region="chat"] [data-message-id="${early.id}"]`);
  await expect(row).toHaveAttribute('data-highlighted', 'true');
  await expect(row).toBeInViewport();
});

test('files sent in a conversation are uploaded below it and reach the other member', async ({ twoMembers }) => {
  const m = await twoMembers('dm-files');
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  await openByAddress(bob, await nicknameOf(m.annContext), m.annId);
  const uploaded = ann.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes(`/api/dm/${m.bobId}/attachments`));
  await dm(ann).getByTestId('composer-file-input').setInputFiles([
    { name: 'notes-one.txt', mimeType: 'text/plain', buffer: Buffer.from('first file') },
    { name: 'notes-two.txt', mimeType: 'text/plain', buffer: Buffer.from('second file') },
  ]);
  await send(ann, 'two files');
  expect((await uploaded).ok()).toBe(true);
  await expect(rows(ann, 'two files')).toHaveAttribute('data-status', 'sent');
  await expect(rows(bob, 'two files')).toContainText('notes-two.txt');
});

test('a pin and a reaction reach the other member, and the pinned bar jumps to the message', async ({ twoMembers }) => {
  const m = await twoMembers('dm-pins');
  for (const context of [m.annContext, m.bobContext]) await context.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  const start = Date.now() - 3600_000;
  const { ids } = await shared.seedDm(m.annId, m.bobId, Array.from({ length: 60 }, (_, i) => ({
    authorId: m.bobId, content: i === 0 ? 'remember the keys' : `chatter ${i}`, timestamp: new Date(start + i * 30_000).toISOString(),
    ...(i === 0 ? { pinnedBy: m.bobId } : {}),
  })));
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  await openByAddress(bob, await nicknameOf(m.annContext), m.annId);
  // The pin from before: the bar shows it and jumps up to it.
  await dm(ann).locator('[data-region="dm-pinned"]').click();
  await expect(dm(ann).locator(`[data-message-id="${ids[0]}"]`)).toHaveAttribute('data-highlighted', 'true');
  await expect(dm(ann).locator(`[data-message-id="${ids[0]}"]`)).toBeInViewport();

  // A new pin and a reaction, live on the other side.
  await dm(ann).getByRole('button', { name: /latest|последним/i }).click();
  const last = dm(ann).locator(`[data-message-id="${ids[59]}"]`);
  await last.hover();
  await last.getByRole('button', { name: /^(Pin|Закрепить)$/ }).click();
  await last.hover();
  await last.locator('[role="toolbar"] button').first().click();
  await last.locator('[role="dialog"] button', { hasText: '🔥' }).click();
  await expect(dm(bob).locator('[data-region="dm-pinned"]')).toContainText('chatter 59');
  await expect(dm(bob).locator('[data-region="dm-pinned"]')).toContainText('2');
  await expect(dm(bob).locator(`[data-message-id="${ids[59]}"] button`, { hasText: '🔥' })).toBeVisible();
});

test('across a dropped gateway, resumed or started afresh, what was written meanwhile shows once', async ({ twoMembers }) => {
  const m = await twoMembers('dm-gap');
  const bob = await m.bobContext.newPage();
  await openByAddress(bob, await nicknameOf(m.annContext), m.annId);
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.userId === m.bobId), { timeout: 15_000 }).toBe(true);
  const tag = `gap-${Date.now()}`;
  const post = (n: number) => m.annContext.request.post(`${serviceOrigin}/api/dm/${m.bobId}/messages`, { data: { content: `${tag} ${n}`, clientMessageId: `${tag}-${n}` } });
  expect((await post(1)).ok()).toBe(true);
  await expect(rows(bob, tag)).toHaveCount(1);

  // Resumed: the journal replays what was missed.
  await shared.gateway.drop({ userId: m.bobId });
  expect((await post(2)).ok()).toBe(true);
  await expect(rows(bob, tag)).toHaveCount(2, { timeout: 20_000 });

  // Started afresh (the session is forgotten) after the message was written: the open
  // conversation is read again. The new socket waits for its ticket until the message is in.
  let letThrough!: () => void;
  const held = new Promise<void>((resolve) => (letThrough = resolve));
  await bob.route('**/api/gateway/ticket', async (route) => {
    await held;
    await route.continue();
  });
  await shared.gateway.invalidate({ userId: m.bobId });
  await shared.gateway.drop({ userId: m.bobId });
  expect((await post(3)).ok()).toBe(true);
  letThrough();
  await expect(rows(bob, tag)).toHaveCount(3, { timeout: 20_000 });
  await expect(rows(bob, tag)).toHaveText([new RegExp(`${tag} 1`), new RegExp(`${tag} 2`), new RegExp(`${tag} 3`)]);
});

test('the profile panel shows the member and switches the conversation to its task lists and back', async ({ twoMembers }) => {
  const m = await twoMembers('dm-tasks');
  await m.annContext.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  const task = JSON.stringify({ type: 'vostrel.tasks', version: 1, title: 'Trip checklist', items: [{ id: 't1', text: 'Tickets', done: false }], priority: 'normal', variant: 'checklist' });
  const start = Date.now() - 600_000;
  await shared.seedDm(m.annId, m.bobId, [
    { authorId: m.bobId, content: 'just talk', timestamp: new Date(start).toISOString() },
    { authorId: m.bobId, content: task, timestamp: new Date(start + 60_000).toISOString() },
  ]);
  const ann = await m.annContext.newPage();
  const bobNick = await nicknameOf(m.bobContext);
  await openByAddress(ann, bobNick, m.bobId);
  await dm(ann).getByRole('button', { name: /open profile|открыть профиль/i }).click();
  const panel = ann.locator('[data-region="dm-profile"] [role="dialog"]');
  await expect(panel).toContainText(`@${bobNick}`);
  await expect(panel.getByRole('button', { name: /show tasks|показать задачи/i })).toContainText('1');
  await panel.getByRole('button', { name: /^(More|Ещё)$/ }).click();
  await panel.getByRole('menuitem', { name: /show tasks only|только задачи/i }).click();
  await expect(dm(ann).locator('[data-message-id]')).toHaveCount(1);
  await expect(dm(ann).locator('[data-message-id]')).toContainText('Trip checklist');
  await dm(ann).getByRole('button', { name: /open profile|открыть профиль/i }).click();
  await panel.getByRole('button', { name: /^(More|Ещё)$/ }).click();
  await panel.getByRole('menuitem', { name: /show all messages|все сообщения/i }).click();
  await expect(dm(ann).locator('[data-message-id]')).toHaveCount(2);
});

/** Drops a file on the conversation view as a drag from the desktop would. */
async function dropFile(page: Page, name: string): Promise<void> {
  await dm(page).evaluate((el, fileName) => {
    const data = new DataTransfer();
    data.items.add(new File(['dropped bytes'], fileName, { type: 'text/plain' }));
    for (const type of ['dragenter', 'dragover', 'drop']) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }, name);
}

test('a file dropped on the conversation joins the message; while a block stands a drop does nothing', async ({ twoMembers }) => {
  const m = await twoMembers('dm-drop');
  const ann = await m.annContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  await dropFile(ann, 'dropped.txt');
  await expect(dm(ann).getByTestId('composer-prepared-size')).toBeVisible();
  await expect(dm(ann)).toContainText('dropped.txt');
  await dm(ann).getByTestId('composer-send').click();
  await expect(rows(ann, 'dropped.txt')).toHaveAttribute('data-status', 'sent');

  expect((await m.annContext.request.post(`${serviceOrigin}/api/users/${m.bobId}/block`)).ok()).toBe(true);
  await ann.reload();
  await expect(dm(ann).locator('[data-region="dm-blocked"]')).toBeVisible();
  await dropFile(ann, 'refused.txt');
  await expect(dm(ann).locator('[data-region="dm-drop"]')).toHaveCount(0);
  await expect(dm(ann)).not.toContainText('refused.txt');
});

test('typing in a conversation shows on the other side and goes after a few seconds', async ({ twoMembers }) => {
  const m = await twoMembers('dm-typing');
  const ann = await m.annContext.newPage();
  const bob = await m.bobContext.newPage();
  await openByAddress(ann, await nicknameOf(m.bobContext), m.bobId);
  await openByAddress(bob, await nicknameOf(m.annContext), m.annId);
  await expect.poll(async () => (await shared.gateway.connections()).filter((c) => c.userId === m.annId || c.userId === m.bobId).length, { timeout: 15_000 }).toBeGreaterThanOrEqual(2);
  await dm(bob).getByTestId('composer-input').pressSequentially('hel');
  await expect(dm(ann).locator('[data-region="typing"]')).toContainText(/typing|печатает/);
  await expect(dm(ann).locator('[data-region="typing"]')).toHaveCount(0, { timeout: 8_000 });
});
