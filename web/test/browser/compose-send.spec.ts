// The composer in the running client: keys, mentions, several files in one message, a failed send
// and its retry, and how it looks in both languages and in a narrow window.

import type { Page } from '@playwright/test';
import { expect, serviceOrigin, shared, test } from './support/fake';
import { channelIds, seedSpace, signIn, type Space } from './support/space';

async function openChannel(page: Page, space: Space, channelId: string, lang: 'en' | 'ru' = 'en'): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

interface StoredMessage {
  id: string;
  content: string;
  clientMessageId?: string;
  attachmentUrl?: string;
  attachmentName?: string;
}

async function messages(page: Page, channelId: string): Promise<StoredMessage[]> {
  const answer = await page.context().request.get(`${serviceOrigin}/api/channels/${channelId}/messages?limit=50`);
  const body = (await answer.json()) as StoredMessage[] | { messages: StoredMessage[] };
  return Array.isArray(body) ? body : body.messages;
}

test('Enter sends, Shift+Enter breaks the line, and a mention is chosen from the list', async ({ page, context, browser }) => {
  const space = await seedSpace('compose-keys');
  await signIn(context, space.ann);
  const channelId = (await channelIds(context.request, space.serverId)).general!;
  const bob = await (async () => {
    const other = await browser.newContext();
    await signIn(other, space.bob);
    const me = (await (await other.request.get(`${serviceOrigin}/api/me`)).json()) as { username: string; nickname?: string };
    await other.close();
    return me.nickname || me.username;
  })();
  await openChannel(page, space, channelId);
  const input = page.getByTestId('composer-input');
  await input.click();
  await input.pressSequentially('first line');
  await input.press('Shift+Enter');
  // Typed in capitals: the match ignores case. The name is unique to this test's space.
  await input.pressSequentially(`hi @${bob.slice(0, -1).toUpperCase()}`);
  // Spaces seeded at the same moment by tests running beside this one share the name's stem, so
  // the list may offer their members too: Bob's own entry is the one chosen.
  const suggestion = page.locator('[data-region="mention-suggestions"] [role="option"]').filter({ hasText: `@${bob}` });
  await expect(suggestion).toHaveCount(1);
  await suggestion.dispatchEvent('mousedown');
  await expect(input).toHaveValue(`first line\nhi @${bob} `);
  await expect(input).toBeFocused();
  await input.pressSequentially('welcome');
  await input.press('Enter');
  await expect(input).toHaveValue('');
  await expect.poll(async () => (await messages(page, channelId)).at(-1)?.content ?? '').toBe(`first line\nhi @${bob} welcome`);
});

test('the toolbar formats the selected text and keeps it selected', async ({ page, context }) => {
  const space = await seedSpace('compose-format');
  await signIn(context, space.ann);
  const channelId = (await channelIds(context.request, space.serverId)).general!;
  await openChannel(page, space, channelId);
  const input = page.getByTestId('composer-input');
  await input.fill('make this bold');
  await input.selectText();
  await page.locator('[data-region="format-toolbar"] [data-format="bold"]').dispatchEvent('mousedown');
  await expect(input).toHaveValue('**make this bold**');
  expect(await input.evaluate((el: HTMLTextAreaElement) => el.value.slice(el.selectionStart, el.selectionEnd))).toBe('make this bold');
  await expect(input).toBeFocused();
});

test('three files go in one message whose content is the attachment envelope', async ({ page, context }) => {
  const space = await seedSpace('compose-files');
  await signIn(context, space.ann);
  const channelId = (await channelIds(context.request, space.serverId)).general!;
  await openChannel(page, space, channelId);
  await page.getByTestId('composer-file-input').setInputFiles([
    { name: 'one.txt', mimeType: 'text/plain', buffer: Buffer.from('first file') },
    { name: 'two.csv', mimeType: 'text/csv', buffer: Buffer.from('a,b\n1,2\n') },
    { name: 'three.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 three') },
  ]);
  await expect(page.locator('[data-region="composer-files"]')).toContainText('3 attachments');
  await page.getByTestId('composer-input').fill('the set');
  await page.getByTestId('composer-send').click();
  await expect(page.locator('[data-region="composer-files"]')).toHaveCount(0);
  await expect.poll(async () => (await messages(page, channelId)).length, { timeout: 20_000 }).toBe(1);
  const [sent] = await messages(page, channelId);
  const envelope = JSON.parse(sent!.content) as { quorvale: string; text: string; attachments: Array<{ url: string; name: string; type: string; size: number }> };
  expect(Object.keys(envelope)).toEqual(['quorvale', 'text', 'attachments']);
  expect(envelope.quorvale).toBe('attachments:v1');
  expect(envelope.text).toBe('the set');
  expect(envelope.attachments.map((a) => [a.name, a.type, a.size])).toEqual([['one.txt', 'text/plain', 10], ['two.csv', 'text/csv', 8], ['three.pdf', 'application/pdf', 14]]);
  expect(sent!.attachmentUrl).toBe(envelope.attachments[0]!.url);
  expect(sent!.attachmentName).toBe('one.txt');
  // The row shows the typed text, never the envelope's JSON.
  await expect(page.locator('[data-message-id]').filter({ hasText: 'the set' })).toHaveAttribute('data-status', 'sent');
  await expect(page.locator('[data-message-id]').filter({ hasText: 'attachments:v1' })).toHaveCount(0);
});

test('a failed send keeps its text and shows retry; the retry sends the same client message id', async ({ page, context }) => {
  const space = await seedSpace('compose-retry');
  await signIn(context, space.ann);
  const channelId = (await channelIds(context.request, space.serverId)).general!;
  await openChannel(page, space, channelId);
  await shared.fault({ method: 'POST', path: `/api/channels/${channelId}/messages`, status: 403, error: 'not allowed to send messages', times: 1 });
  const text = `will fail first ${Date.now()}`;
  await page.getByTestId('composer-input').fill(text);
  await page.getByTestId('composer-input').press('Enter');
  const row = page.locator('[data-message-id]').filter({ hasText: text });
  await expect(row).toHaveAttribute('data-status', 'failed');
  const optimisticId = await row.getAttribute('data-message-id');
  await row.getByRole('button', { name: /retry/i }).click();
  await expect(row).toHaveAttribute('data-status', 'sent');
  await expect(page.locator('[data-message-id]').filter({ hasText: text })).toHaveCount(1);
  const stored = (await messages(page, channelId)).filter((m) => m.content === text);
  expect(stored).toHaveLength(1);
  expect(stored[0]!.clientMessageId).toBe(optimisticId);
});

for (const [lang, width] of [['en', 1280], ['ru', 1280], ['en', 420]] as const) {
  test(`composer with files and command suggestions: ${lang}, ${width} px`, async ({ page, context }, info) => {
    const space = await seedSpace(`compose-shot-${lang}`);
    await signIn(context, space.ann);
    const channelId = (await channelIds(context.request, space.serverId)).general!;
    await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content: 'a message to answer' } });
    await page.setViewportSize({ width, height: 760 });
    await openChannel(page, space, channelId, lang);
    await page.getByTestId('composer-file-input').setInputFiles([
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes') },
      { name: 'pixel.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c63f8cfc0f01f0005000201a1e3e3b60000000049454e44ae426082', 'hex') },
    ]);
    await page.getByTestId('composer-input').fill('/r');
    await page.getByTestId('composer-input').dispatchEvent('input');
    await expect(page.locator('[data-region="slash-suggestions"] [role="option"]')).toHaveCount(3);
    await page.screenshot({ path: info.outputPath(`composer-${lang}-${width}.png`) });
  });
}
