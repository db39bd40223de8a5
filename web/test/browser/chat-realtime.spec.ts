// Two members in one channel against the fake service: what one posts the other sees exactly
// once, through redelivered events, out-of-order arrival and a dropped gateway connection.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { channelIds, seedSpace, signIn, type Space } from './support/space';
import { expect, test } from './support/twoMembers';

async function openChannel(page: Page, space: Space, channelId: string): Promise<void> {
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', channelId);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

function rowsWith(page: Page, text: string) {
  return page.locator('[data-message-id]').filter({ hasText: text });
}

/** Until the gateway has sent this member a `message` event with the text, its event id. */
async function messageEventId(memberId: string, text: string): Promise<string> {
  let found = '';
  await expect.poll(async () => {
    const frames = await shared.gateway.frames({ userId: memberId });
    const hit = frames.find((f) => {
      const frame = f.frame as { d?: { type?: string; event_id?: string; message?: { content?: string } } };
      return f.direction === 'out' && frame.d?.type === 'message' && frame.d.message?.content === text;
    });
    found = (hit?.frame as { d?: { event_id?: string } } | undefined)?.d?.event_id ?? '';
    return found;
  }, { timeout: 15_000 }).not.toBe('');
  return found;
}

test('one member posts, the other sees it once, also when the event comes again with the same or a new id', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('chat-two');
  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openChannel(ann, space, channels.general!);
  await openChannel(bob, space, channels.general!);
  // The message is to reach the other member live: a post made before the subscription takes
  // effect comes with the channel's re-read instead, and no event would be there to redeliver.
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.userId === bobId && c.scopes.includes(`channel:${channels.general!}`)), { timeout: 15_000 }).toBe(true);

  const text = `hello from ann ${Date.now()}`;
  await ann.getByTestId('composer-input').fill(text);
  await ann.getByTestId('composer-input').press('Enter');
  await expect(rowsWith(ann, text)).toHaveCount(1);
  await expect(rowsWith(ann, text)).toHaveAttribute('data-status', 'sent');
  await expect(rowsWith(bob, text)).toHaveCount(1);

  const eventId = await messageEventId(bobId, text);
  expect((await shared.gateway.redeliver(eventId, { userId: bobId })).delivered).toBeGreaterThan(0);
  expect((await shared.gateway.redeliver(eventId, { userId: bobId, newId: true })).delivered).toBeGreaterThan(0);
  // A later message proves both redeliveries were handled before it.
  const after = `after redelivery ${Date.now()}`;
  await ann.getByTestId('composer-input').fill(after);
  await ann.getByTestId('composer-input').press('Enter');
  await expect(rowsWith(bob, after)).toHaveCount(1);
  await expect(rowsWith(bob, text)).toHaveCount(1);
  await expect(rowsWith(ann, text)).toHaveCount(1);
});

test('messages that arrive out of order are shown in order', async ({ page, context }) => {
  const space = await seedSpace('chat-order');
  await signIn(context, space.bob);
  const channels = await channelIds(context.request, space.serverId);
  const channelId = channels.general!;
  await openChannel(page, space, channelId);
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.scopes.includes(`channel:${channelId}`)), { timeout: 15_000 }).toBe(true);

  const base = Date.now() - 60_000;
  const tag = `order-${Date.now()}`;
  for (const [n, second] of [[3, 30], [1, 10], [2, 20]] as const) {
    await shared.gateway.publish(`channel:${channelId}`, 'message', {
      message: { id: `${tag}-${n}`, channelId, authorId: 'someone-else', authorUsername: 'carol', content: `${tag} number ${n}`, timestamp: new Date(base + second * 1000).toISOString(), reactions: [] },
    });
  }
  const rows = page.locator('[data-message-id]').filter({ hasText: tag });
  await expect(rows).toHaveCount(3);
  await expect(rows).toHaveText([/number 1/, /number 2/, /number 3/]);
});

test('after a gateway drop the resumed connection fills the gap without duplicates', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('chat-gap');
  const channelId = channels.general!;
  const bob = await bobContext.newPage();
  await openChannel(bob, space, channelId);
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.userId === bobId && c.scopes.includes(`channel:${channelId}`)), { timeout: 15_000 }).toBe(true);

  const tag = `gap-${Date.now()}`;
  const post = (n: number) => annContext.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content: `${tag} ${n}`, clientMessageId: `${tag}-${n}` } });
  expect((await post(1)).ok()).toBe(true);
  await expect(rowsWith(bob, tag)).toHaveCount(1);

  await shared.gateway.drop({ userId: bobId });
  for (const n of [2, 3, 4]) expect((await post(n)).ok()).toBe(true);
  const rows = bob.locator('[data-message-id]').filter({ hasText: tag });
  await expect(rows).toHaveCount(4, { timeout: 20_000 });
  await expect(rows).toHaveText([new RegExp(`${tag} 1`), new RegExp(`${tag} 2`), new RegExp(`${tag} 3`), new RegExp(`${tag} 4`)]);
  // The session was resumed, not started afresh. The open channel's own re-read can show the
  // rows before the reconnect's back-off has run out, so the resume is waited for.
  const resumed = async () => (await shared.gateway.frames({ userId: bobId }))
    .some((f) => f.direction === 'in' && (f.frame as { op?: number; d?: { session_id?: string } }).d?.session_id !== undefined && JSON.stringify(f.frame).includes('resume_token'));
  await expect.poll(resumed, { timeout: 20_000 }).toBe(true);
  await expect(rows).toHaveCount(4);
});

test('messages posted while the socket is still on its way show once it has subscribed', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, annId } = await twoMembers('chat-late-socket');
  const channelId = channels.general!;
  const bob = await bobContext.newPage();
  // Ann's socket waits for its ticket until Bob has written, long after the page has read the
  // channel and made its own checks for what it missed.
  let letThrough!: () => void;
  const held = new Promise<void>((resolve) => (letThrough = resolve));
  await annContext.route('**/api/gateway/ticket', async (route) => {
    await held;
    await route.continue();
  });
  const ann = await annContext.newPage();
  await openChannel(ann, space, channelId);
  await ann.waitForTimeout(2000);
  await openChannel(bob, space, channelId);
  const tag = `early-${Date.now()}`;
  for (const n of [1, 2, 3]) {
    const answer = await bobContext.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content: `${tag} ${n}` } });
    expect(answer.ok()).toBe(true);
  }
  letThrough();
  await expect.poll(async () => (await shared.gateway.connections()).some((c) => c.userId === annId && c.scopes.includes(`channel:${channelId}`)), { timeout: 15_000 }).toBe(true);
  const rows = rowsWith(ann, tag);
  await expect(rows).toHaveCount(3, { timeout: 15_000 });
  await expect(rows).toHaveText([new RegExp(`${tag} 1`), new RegExp(`${tag} 2`), new RegExp(`${tag} 3`)]);
});
