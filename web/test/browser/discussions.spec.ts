// Discussions: the comment thread of one channel message, opened from its row, written in by two
// members live, counted on the row, and opened from a link; the source card above the comments
// shows its message's text as text and its file only through a safe, session-free address.

import type { APIRequestContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { closedNotifications, recordNotifications, shownNotifications } from './support/notifications';
import type { Space } from './support/space';
import { expect, test } from './support/twoMembers';

async function openChannel(page: Page, space: Space, channelId: string): Promise<void> {
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', channelId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function post(request: APIRequestContext, channelId: string, body: Record<string, unknown>): Promise<string> {
  const answer = await request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { clientMessageId: `seed-${Date.now()}-${Math.random()}`, ...body } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

const row = (page: Page, id: string) => page.locator(`[data-region="timeline"] [data-message-id="${id}"]`);
const discussion = (page: Page) => page.locator('[data-region="discussion"]');
const comments = (page: Page, text: string) => discussion(page).locator('[data-message-id]').filter({ hasText: text });

async function discuss(page: Page, messageId: string): Promise<void> {
  await row(page, messageId).hover();
  await row(page, messageId).locator('[data-action="discuss"]').click();
  await expect(discussion(page)).toHaveAttribute('data-discussion', messageId);
}

async function comment(page: Page, text: string): Promise<void> {
  const input = discussion(page).getByTestId('composer-input');
  await input.fill(text);
  await input.press('Enter');
}

test('a discussion opened from a message is written in by both members live and counted on its row', async ({ twoMembers }, info) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('discuss', { bob: { locale: 'ru-RU' } });
  const general = channels.general!;
  const parentId = await post(annContext.request, general, { content: 'Plans for **Friday**? @nobody' });
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  // The screenshots show the view, not the cookie notice over its composer.
  for (const page of [ann, bob]) await page.addInitScript(() => localStorage.setItem('quorvale:cookie-consent', '1'));
  await openChannel(ann, space, general);
  await openChannel(bob, space, general);
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.userId === bobId && c.scopes.includes(`channel:${general}`)), { timeout: 15_000 }).toBe(true);
  // No comments yet: no tab on the row.
  await expect(row(ann, parentId).locator('[data-discussion-tab]')).toHaveCount(0);

  await discuss(ann, parentId);
  const source = discussion(ann).locator(`[data-discussion-source="${parentId}"]`);
  await expect(source).toContainText('Original message');
  await expect(source.locator('strong')).toHaveText('Friday');
  await expect(discussion(ann)).toContainText('No comments yet');
  await expect(discussion(ann).getByTestId('composer-input')).toHaveAttribute('placeholder', 'Write a comment...');
  await discuss(bob, parentId);
  await expect(discussion(bob)).toContainText('Исходное сообщение');

  await comment(ann, 'Ann: bowling');
  await expect(comments(ann, 'Ann: bowling')).toHaveCount(1);
  await expect(comments(ann, 'Ann: bowling')).toHaveAttribute('data-status', 'sent');
  await expect(comments(bob, 'Ann: bowling')).toHaveCount(1);
  await comment(bob, 'Bob: count me in');
  await expect(comments(ann, 'Bob: count me in')).toHaveCount(1);
  await expect(comments(bob, 'Bob: count me in')).toHaveCount(1);
  await expect(comments(bob, 'Ann: bowling')).toHaveCount(1);
  // An edit of a comment reaches the other member's thread.
  await comments(bob, 'Bob: count me in').hover();
  await comments(bob, 'Bob: count me in').getByRole('button', { name: 'Изменить' }).click();
  await discussion(bob).locator('[data-message-id] textarea').fill('Bob: count me in twice');
  await discussion(bob).locator('[data-message-id] textarea').press('Enter');
  await expect(comments(ann, 'Bob: count me in twice')).toHaveCount(1);
  await ann.screenshot({ path: info.outputPath('discussion-en.png') });
  await bob.screenshot({ path: info.outputPath('discussion-ru.png') });

  // Ann closes with the close button and sees the count; Bob's next comment raises it live.
  await discussion(ann).locator('[data-action="close-discussion"]').click();
  await expect(discussion(ann)).toHaveCount(0);
  await expect(row(ann, parentId).locator('[data-discussion-tab]')).toHaveText('Discussion: 2');
  await comment(bob, 'Bob: bring shoes');
  await expect(row(ann, parentId).locator('[data-discussion-tab]')).toHaveText('Discussion: 3');
  // Bob goes back with the header's back button; his row counts the same.
  await discussion(bob).locator('[data-region="channel-header"] button').first().click();
  await expect(discussion(bob)).toHaveCount(0);
  await expect(row(bob, parentId).locator('[data-discussion-tab]')).toHaveText('Обсуждение: 3');

  // The tab opens the thread again with everything in it, once each.
  await row(ann, parentId).locator('[data-discussion-tab]').click();
  await expect(discussion(ann)).toHaveAttribute('data-discussion', parentId);
  for (const text of ['Ann: bowling', 'Bob: count me in twice', 'Bob: bring shoes']) await expect(comments(ann, text)).toHaveCount(1);
});

test('a target link naming a discussion opens it over its channel', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('discuss-link');
  const general = channels.general!;
  const parentId = await post(annContext.request, general, { content: 'Linked source' });
  const added = await bobContext.request.post(`${serviceOrigin}/api/channels/${general}/messages/${parentId}/discussion`, { data: { content: 'a comment from before', clientMessageId: 'c-1' } });
  expect(added.ok()).toBe(true);
  expect(((await added.json()) as { commentCount: number }).commentCount).toBe(1);
  const commentId = ((await added.json()) as { message: { id: string } }).message.id;
  const ann = await annContext.newPage();
  await ann.goto(`${serviceOrigin}/?channel=${encodeURIComponent(general)}&discussion=${encodeURIComponent(parentId)}&message=${encodeURIComponent(commentId)}`);
  await expect(discussion(ann)).toHaveAttribute('data-discussion', parentId);
  await expect(discussion(ann).locator(`[data-discussion-source="${parentId}"]`)).toContainText('Linked source');
  await expect(comments(ann, 'a comment from before')).toHaveCount(1);
  // The comment the link names is the one shown.
  await expect(comments(ann, 'a comment from before')).toHaveAttribute('data-highlighted', 'true');
  // The address is cleaned of the target once it was followed.
  await expect.poll(() => new URL(ann.url()).search).not.toContain('discussion=');
  await discussion(ann).locator('[data-action="close-discussion"]').click();
  await expect(row(ann, parentId).locator('[data-discussion-tab]')).toHaveText('Discussion: 1');
  void space;
});

test('the source card shows text as text, its file by a session-free http(s) link, and nothing of a deleted message', async ({ twoMembers }) => {
  const { annContext, channels } = await twoMembers('discuss-source');
  const general = channels.general!;
  const upload = await annContext.request.post(`${serviceOrigin}/api/channels/${general}/attachments`, {
    multipart: { file: { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') }, quality: 'original' },
  });
  expect(upload.ok()).toBe(true);
  const file = (await upload.json()) as { url: string; name: string; type: string; size: number };
  const withFile = await post(annContext.request, general, { content: '<img src=x onerror="window.hacked=1">', attachmentUrl: file.url, attachmentName: 'notes.txt', attachmentType: 'text/plain', attachmentSize: 5 });
  const unsafe = await post(annContext.request, general, { content: 'unsafe file', attachmentUrl: 'javascript:window.hacked=1', attachmentName: 'click.me' });
  const gone = await post(annContext.request, general, { content: 'secret words', attachmentUrl: file.url, attachmentName: 'secret.txt' });
  const ann = await annContext.newPage();
  const open = async (parentId: string) => {
    await ann.goto(`${serviceOrigin}/?channel=${encodeURIComponent(general)}&discussion=${encodeURIComponent(parentId)}`);
    await expect(discussion(ann)).toHaveAttribute('data-discussion', parentId);
    return discussion(ann).locator(`[data-discussion-source="${parentId}"]`);
  };

  let card = await open(withFile);
  await expect(card.locator('[data-source-text]')).toContainText('<img src=x');
  await expect(card.locator('[data-source-text] img')).toHaveCount(0);
  const link = card.locator('[data-source-attachment]');
  await expect(link).toHaveText('notes.txt');
  await expect(link).toHaveAttribute('href', /^https?:\/\//);
  const href = (await link.getAttribute('href'))!;
  expect(new URL(href).searchParams.has('token')).toBe(false);
  expect(href).not.toBe(file.url);
  expect(await ann.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();

  card = await open(unsafe);
  await expect(card).toContainText('click.me');
  await expect(card.locator('a')).toHaveCount(0);

  // Deleted while nobody had the thread open: the card says so and shows nothing else.
  await ann.locator('[data-action="close-discussion"]').click();
  await row(ann, gone).hover();
  await row(ann, gone).getByRole('button', { name: 'Delete' }).click();
  await expect(row(ann, gone)).toContainText('[Message deleted]');
  card = await open(gone);
  await expect(card).toContainText('[Message deleted]');
  await expect(card).not.toContainText('secret');
  await expect(card.locator('a')).toHaveCount(0);
});

// Test-only probe before the client's scripts: every page notification shown, and every one closed.
function notificationProbe() {
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
}

test('a comment on my message notifies me elsewhere, the notification opens its thread, and reading it keeps quiet', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('discuss-notify', { ann: { permissions: ['notifications'] } });
  const general = channels.general!;
  const parentId = await post(annContext.request, general, { content: 'Ask me anything' });
  const ann = await annContext.newPage();
  await ann.addInitScript(notificationProbe);
  await ann.addInitScript(recordNotifications);
  // Ann looks at another channel: what happens under her message in general is news to her.
  await openChannel(ann, space, channels.random!);
  await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  const shown = () => shownNotifications(ann);
  const closed = () => closedNotifications(ann);
  const commentAs = async (content: string) => {
    const answer = await bobContext.request.post(`${serviceOrigin}/api/channels/${general}/messages/${parentId}/discussion`, { data: { content, clientMessageId: `c-${content}` } });
    expect(answer.ok()).toBe(true);
    return ((await answer.json()) as { message: { id: string } }).message.id;
  };

  const first = await commentAs('first question');
  await expect.poll(shown).toEqual([{ title: expect.stringMatching(/^bob_\w+ commented on your message in Club discuss-notify$/) as unknown as string, tag: `discussion:${parentId}` }]);

  // Pressing the notification opens its address: the thread over its channel, at the comment.
  await ann.evaluate((url) => window.dispatchEvent(new CustomEvent('quorvale:notification-open', { detail: { url } })), `/?channel=${general}&discussion=${parentId}&message=${first}`);
  await expect(discussion(ann)).toHaveAttribute('data-discussion', parentId);
  await expect(comments(ann, 'first question')).toHaveCount(1);
  await expect.poll(closed).toContain(`discussion:${parentId}`);
  // Reading the thread: the next comment arrives in it, and no notification is offered.
  await commentAs('second question');
  await expect(comments(ann, 'second question')).toHaveCount(1);
  await discussion(ann).locator('[data-action="close-discussion"]').click();
  await expect(row(ann, parentId).locator('[data-discussion-tab]')).toHaveText('Discussion: 2');
  // Away again, a third comment notifies: the second, read as it came, had offered nothing.
  await ann.locator(`[data-region="channel-sidebar"] [data-channel="${channels.random!}"]`).click();
  await expect(ann.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', channels.random!);
  await commentAs('third question');
  await expect.poll(async () => (await shown()).length).toBe(2);
  expect((await shown()).map((n) => n.tag)).toEqual([`discussion:${parentId}`, `discussion:${parentId}`]);
});
