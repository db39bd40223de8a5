// A message row as two members meet it against the fake service: where the delivery status sits,
// copying, mentions, avatars, refused reactions and deletions, read marks across a new sign-in,
// channels made by the other member, files chosen together and the line above the unread part.

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { signIn, type Space } from './support/space';
import { expect, test } from './support/twoMembers';

async function openChannel(page: Page, space: Space, channelId: string): Promise<void> {
  await page.addInitScript(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 15_000 });
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', channelId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

const rowWith = (page: Page, text: string) => page.locator('[data-message-id]').filter({ hasText: text });

async function post(context: BrowserContext, channelId: string, content: string): Promise<string> {
  const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { id: string }).id;
}

async function send(page: Page, text: string): Promise<void> {
  await page.getByTestId('composer-input').fill(text);
  await page.getByTestId('composer-input').press('Enter');
}

/** Drops the gateway's frames of one type on their way to this page, as if still under way. */
async function withholdEvents(page: Page, type: string): Promise<void> {
  await page.routeWebSocket(/\/api\/gateway\//, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((m) => server.send(m));
    server.onMessage((m) => {
      if (typeof m === 'string' && m.includes(`"type":"${type}"`)) return;
      ws.send(m);
    });
  });
}

test('the status sits on the text line with the time; a mention picked with Tab is highlighted for the member named', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, annId, bobId } = await twoMembers('row-status');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space, channels.general!);
  await openChannel(bob, space, channels.general!);
  const annNick = (await (await annContext.request.get(`${serviceOrigin}/api/me`)).json() as { nickname: string }).nickname;

  // Part of a name and Enter completes it instead of sending; Tab does the same. The part typed is
  // the one unique to this test's space, so members of spaces seeded beside it are not offered.
  const input = bob.getByTestId('composer-input');
  await input.fill('');
  await input.pressSequentially(`ping @${annNick.slice(4)}`);
  await expect(bob.locator('[data-region="mention-suggestions"] [role=option][aria-selected="true"]')).toContainText(annNick);
  await input.press('Enter');
  await expect(input).toHaveValue(`ping @${annNick} `);
  await input.pressSequentially(`and @${annNick.slice(5)}`);
  await input.press('Tab');
  await expect(input).toHaveValue(`ping @${annNick} and @${annNick} `);
  await expect(rowWith(bob, 'ping @')).toHaveCount(0);
  await input.press('Enter');

  const own = rowWith(bob, `ping @${annNick}`);
  await expect(own).toHaveAttribute('data-status', 'sent');
  // The check mark is on the text's own line, beside the time: the body is one line high.
  const sent = own.locator('[data-message-body] [data-status-line="sent"]');
  await expect(sent).toHaveText(/\d\d:\d\d\s*✓/);
  await expect(sent.getByRole('img', { name: 'Delivered' })).toBeVisible();
  const body = await own.locator('[data-message-body]').boundingBox();
  expect(body!.height).toBeLessThan(30);
  await expect(own).not.toHaveAttribute('data-mentions-me', 'true');

  const seen = rowWith(ann, `ping @${annNick}`);
  await expect(seen).toHaveAttribute('data-mentions-me', 'true');
  await expect(seen.locator('[data-status-line]')).toHaveCount(0);
  await post(bobContext, channels.general!, 'no names here');
  await expect(rowWith(ann, 'no names here')).not.toHaveAttribute('data-mentions-me', 'true');

  // One avatar everywhere: the row draws the member as the user panel does.
  await send(ann, 'my own words');
  const panelAvatar = ann.locator('[data-region="user-panel"] [data-generated-avatar]').first();
  const rowAvatar = ann.locator(`[data-avatar-of="${annId}"] [data-generated-avatar]`).first();
  await expect(rowAvatar).toHaveAttribute('data-generated-avatar', (await panelAvatar.getAttribute('data-generated-avatar'))!);
  await expect(bob.locator(`[data-avatar-of="${annId}"] [data-generated-avatar]`).first()).toHaveAttribute('data-generated-avatar', (await panelAvatar.getAttribute('data-generated-avatar'))!);
  const bobPanel = await bob.locator('[data-region="user-panel"] [data-generated-avatar]').first().getAttribute('data-generated-avatar');
  await expect(ann.locator(`[data-avatar-of="${bobId}"] [data-generated-avatar]`).first()).toHaveAttribute('data-generated-avatar', bobPanel!);
});

test('Copy puts the words of the message on the clipboard, never an envelope, also when the clipboard interface refuses', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-copy');
  await bobContext.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: serviceOrigin });
  const bob = await bobContext.newPage();
  await openChannel(bob, space, channels.general!);
  const envelope = JSON.stringify({
    quorvale: 'attachments:v1', text: 'two files for you',
    attachments: [{ url: '/uploads/attachments/a.png', name: 'a.png', type: 'image/png', size: 10 }, { url: '/uploads/attachments/b.pdf', name: 'b.pdf', type: 'application/pdf', size: 20 }],
  });
  await post(annContext, channels.general!, envelope);
  await post(annContext, channels.general!, 'plain **words** here');

  const copy = async (text: string) => {
    const row = rowWith(bob, text);
    await row.hover();
    await row.getByRole('button', { name: 'Copy' }).click();
    await expect(row.getByRole('button', { name: 'Copied!' })).toBeVisible();
    return bob.evaluate(() => navigator.clipboard.readText());
  };
  expect(await copy('two files for you')).toBe('two files for you');
  expect(await copy('plain words here')).toBe('plain **words** here');

  // As the desktop engine does: the asynchronous clipboard refuses; the copy command still works.
  await bob.evaluate(() => {
    Object.defineProperty(navigator.clipboard, 'writeText', { configurable: true, value: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')) });
  });
  await bob.evaluate(() => navigator.clipboard.write([new ClipboardItem({ 'text/plain': new Blob(['stale'], { type: 'text/plain' }) })]));
  expect(await copy('two files for you')).toBe('two files for you');
});

test('a reaction the service refuses goes back and a refused deletion says so; picker and editor have names', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-refused');
  const ann = await annContext.newPage();
  const annElsewhere = await annContext.newPage();
  const bob = await bobContext.newPage();
  // Bob's page and Ann's second page have not heard of the deletion yet.
  await withholdEvents(bob, 'message_deleted');
  await withholdEvents(annElsewhere, 'message_deleted');
  await openChannel(ann, space, channels.general!);
  await openChannel(annElsewhere, space, channels.general!);
  await openChannel(bob, space, channels.general!);
  await send(ann, 'soon gone');
  await expect(rowWith(bob, 'soon gone')).toHaveCount(1);
  await expect(rowWith(annElsewhere, 'soon gone')).toHaveCount(1);

  // The editor and the picker are named for assistive technology.
  await expect(rowWith(ann, 'soon gone')).toHaveAttribute('data-status', 'sent');
  const id = await rowWith(ann, 'soon gone').getAttribute('data-message-id');
  const mine = ann.locator(`[data-message-id="${id}"]`);
  await mine.hover();
  await mine.getByRole('button', { name: 'Edit' }).click();
  await expect(ann.getByRole('textbox', { name: 'Edit' })).toBeFocused();
  await ann.keyboard.press('Escape');
  await mine.hover();
  await mine.getByRole('button', { name: 'Delete' }).click();
  await expect(mine.getByText('[Message deleted]')).toBeVisible();

  const row = rowWith(bob, 'soon gone');
  await row.hover();
  await row.getByRole('button', { name: 'React' }).click();
  const picker = bob.getByRole('dialog', { name: 'React' });
  await expect(picker).toBeVisible();
  await picker.getByRole('button', { name: '🔥' }).click();
  // The service's refusal of the command comes first; what it means for the reaction is the last word.
  await expect(bob.getByText('Could not update the reaction')).toBeVisible();
  await expect(row.locator('button[aria-pressed]')).toHaveCount(0);

  const stale = rowWith(annElsewhere, 'soon gone');
  await stale.hover();
  await stale.getByRole('button', { name: 'Delete' }).click();
  await expect(annElsewhere.getByText('Could not delete the message')).toBeVisible();
  await expect(stale).toHaveCount(1);
});

test('what a member has read stays read after signing out and in; a failed read mark reads the counts again', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-read');
  const bob = await bobContext.newPage();
  await openChannel(bob, space, channels.random!);
  // Seen live in the open channel, and seen on opening the channel it came to.
  await post(annContext, channels.general!, 'waiting for bob');
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"] [data-badge]`)).toHaveText('1');
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"]`).click();
  await expect(rowWith(bob, 'waiting for bob')).toHaveCount(1);
  await post(annContext, channels.general!, 'seen live');
  await expect(rowWith(bob, 'seen live')).toHaveCount(1);
  const unreads = async () => (await bobContext.request.get(`${serviceOrigin}/api/channels/unreads`)).json();
  await expect.poll(unreads, { timeout: 10_000 }).toEqual({});
  // Bob's window loses the focus; what comes meanwhile is unread until he is back and sees it.
  const focus = (on: boolean) => bob.evaluate((value) => {
    Object.defineProperty(document, 'hasFocus', { configurable: true, value: () => value });
    window.dispatchEvent(new Event(value ? 'focus' : 'blur'));
  }, on);
  await focus(false);
  await post(annContext, channels.general!, 'came while away');
  await expect(rowWith(bob, 'came while away')).toHaveCount(1);
  await expect.poll(unreads, { timeout: 10_000 }).toEqual({ [channels.general!]: 1 });
  await focus(true);
  await expect.poll(unreads, { timeout: 10_000 }).toEqual({});

  await bob.locator('[data-region="user-panel"] button[aria-expanded]').click();
  await bob.locator('[data-action="logout"]').click();
  await bob.locator('[data-action="logout-confirm"]').click();
  await expect(bob.locator('[data-region="shell"]')).toHaveCount(0);
  await signIn(bobContext, space.bob);
  await openChannel(bob, space, channels.random!);
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"]`)).toBeVisible();
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-badge]`)).toHaveCount(0);

  // The read mark fails (twice: the call tries once more after a 5xx); the counts are read again.
  await shared.fault({ method: 'POST', path: `/api/channels/${channels.general}/read`, status: 503, error: 'unavailable', times: 2 });
  const since = (await shared.log()).at(-1)?.seq ?? 0;
  await post(annContext, channels.general!, 'mark fails');
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"] [data-badge]`)).toHaveText('1');
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"]`).click();
  await expect(rowWith(bob, 'mark fails')).toHaveCount(1);
  await expect.poll(async () => (await shared.log({ since, path: '/api/channels/unreads' })).filter((e) => e.method === 'GET').length, { timeout: 10_000 }).toBeGreaterThan(0);
});

test('a channel one member creates appears for the other at once', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-newchan');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space, channels.general!);
  await openChannel(bob, space, channels.general!);
  const answer = await annContext.request.post(`${serviceOrigin}/api/servers/${space.serverId}/channels`, { data: { name: 'plans', type: 'text' } });
  expect(answer.ok()).toBe(true);
  const created = ((await answer.json()) as { id: string }).id;
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${created}"]`)).toContainText('plans');
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${created}"]`).click();
  await expect(bob.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', created);
  const gone = await annContext.request.delete(`${serviceOrigin}/api/channels/${created}`);
  expect(gone.ok()).toBe(true);
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${created}"]`)).toHaveCount(0);
});

test('files chosen together go as one attachment set, and the row shows the stage and bytes on the way', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-files');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space, channels.general!);
  await openChannel(bob, space, channels.general!);
  // The second upload waits until the test has seen the row's progress.
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let uploads = 0;
  await ann.route('**/api/channels/*/attachments', async (route) => {
    uploads += 1;
    if (uploads === 2) await held;
    await route.continue();
  });
  const picker = ann.getByTestId('composer-file-input');
  await picker.setInputFiles([
    { name: 'first.txt', mimeType: 'text/plain', buffer: Buffer.from('one '.repeat(500)) },
    { name: 'second.txt', mimeType: 'text/plain', buffer: Buffer.from('two '.repeat(500)) },
  ]);
  await expect(ann.locator('[data-region="composer-files"]')).toHaveAttribute('data-count', '2');
  await send(ann, 'both files');

  const sending = rowWith(ann, 'both files');
  await expect(sending).toHaveAttribute('data-status', 'sending');
  await expect(sending.locator('[data-upload-stage]')).toHaveText(/Uploading file…\s*2\.0 KB \/ 3\.9 KB/);
  release();
  await expect(sending).toHaveAttribute('data-status', 'sent');

  // The other member gets one message whose content is the attachment set, text first.
  const last = await (await bobContext.request.get(`${serviceOrigin}/api/channels/${channels.general}/messages?limit=1`)).json() as Array<{ content: string }> | { messages: Array<{ content: string }> };
  const content = (Array.isArray(last) ? last : last.messages).at(-1)!.content;
  expect(Object.keys(JSON.parse(content))).toEqual(['quorvale', 'text', 'attachments']);
  expect(JSON.parse(content)).toMatchObject({ quorvale: 'attachments:v1', text: 'both files', attachments: [{ name: 'first.txt' }, { name: 'second.txt' }] });
  await expect(rowWith(bob, 'both files')).toHaveCount(1);
});

test('a channel opened at its first unread message draws a line above it', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels } = await twoMembers('row-unread-line');
  await post(bobContext, channels.general!, 'bob read this');
  const bob = await bobContext.newPage();
  await openChannel(bob, space, channels.random!);
  for (const n of [1, 2, 3]) await post(annContext, channels.general!, `unread ${n}`);
  await expect(bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"] [data-badge]`)).toHaveText('3');
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"]`).click();
  const line = bob.locator('[data-unread-divider]');
  await expect(line).toHaveCount(1);
  await expect(bob.locator('[data-message-id]').filter({ has: line })).toContainText('unread 1');
  // The line stays where the unread part began while the channel is open, and is gone next time.
  await post(annContext, channels.general!, 'unread 4');
  await expect(rowWith(bob, 'unread 4')).toHaveCount(1);
  await expect(bob.locator('[data-message-id]').filter({ has: line })).toContainText('unread 1');
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.random}"]`).click();
  await bob.locator(`[data-region="channel-sidebar"] [data-channel="${channels.general}"]`).click();
  await expect(bob.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', 'bottom');
  await expect(line).toHaveCount(0);
});
