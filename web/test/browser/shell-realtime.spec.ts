// Two members against one fake service: what one does reaches the other's shell through the
// gateway, exactly once, also across a dropped and resumed connection; and the subscriptions a
// shell asks for follow the server it shows.

import type { Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

/** The scope frames a member's sockets sent, in order, as "sub server:…" / "unsub server:…". */
async function scopeFrames(userId: string, since: number): Promise<string[]> {
  const frames = await shared.gateway.frames({ userId, since });
  return frames
    .filter((f) => f.direction === 'in')
    .map((f) => f.frame as { op?: number; d?: { scope?: string } })
    .filter((f) => (f.op === 12 || f.op === 13) && typeof f.d?.scope === 'string')
    .map((f) => `${f.op === 12 ? 'sub' : 'unsub'} ${f.d!.scope}`);
}

async function lastFrameSeq(): Promise<number> {
  return (await shared.gateway.frames()).at(-1)?.seq ?? 0;
}

async function openShell(page: Page, path = '/'): Promise<void> {
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 15_000 });
}

test('switching servers unsubscribes the old scope before subscribing the new one', async ({ twoMembers }) => {
  const { space, annContext, annId } = await twoMembers('scope');
  const page = await annContext.newPage();
  await openShell(page, `/s/${space.handle}`);
  await expect.poll(() => scopeFrames(annId, 0)).toContain(`sub server:${space.serverId}`);
  const since = await lastFrameSeq();
  await page.locator(`button[data-server="${space.secondServerId}"]`).click();
  // A socket that cycles on a busy machine subscribes its scope again, so only the order of the
  // move itself is asked for: the old scope leaves before the new one comes, and stays gone.
  const unsubOld = `unsub server:${space.serverId}`;
  const subNew = `sub server:${space.secondServerId}`;
  await expect.poll(() => scopeFrames(annId, since)).toEqual(expect.arrayContaining([unsubOld, subNew]));
  const moved = await scopeFrames(annId, since);
  expect(moved.indexOf(unsubOld)).toBeLessThan(moved.indexOf(subNew));
  expect(moved.slice(moved.indexOf(unsubOld))).not.toContain(`sub server:${space.serverId}`);
});

test('a message in a channel the other member is not looking at raises their badge once, also after a drop and resume', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('badge');
  const bob = await bobContext.newPage();
  await openShell(bob, `/s/${space.handle}/c/${channels.general}`);
  // Bob listens to every text channel of his servers, not only the one he shows.
  await expect.poll(async () => (await shared.gateway.connections()).find((c) => c.userId === bobId)?.scopes ?? []).toContain(`channel:${channels.random}`);
  const badge = bob.locator(`button[data-channel="${channels.random}"] [data-badge]`);
  const post = (content: string) => annContext.request.post(`${serviceOrigin}/api/channels/${channels.random}/messages`, { data: { content } });

  await post('first');
  await expect(badge).toHaveText('1');

  // Bob's way back is held until Ann has posted, so the second message can only come by replay.
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await bob.route('**/api/gateway/ticket', async (route) => {
    await held;
    await route.continue();
  });
  const since = await lastFrameSeq();
  await shared.gateway.drop({ userId: bobId });
  // Bob cannot come back while his ticket is held: wait until the service holds no socket of his.
  await expect.poll(async () => (await shared.gateway.connections()).filter((c) => c.userId === bobId).length, { timeout: 15_000 }).toBe(0);
  await post('second');
  release();
  const resumed = async () => (await shared.gateway.frames({ userId: bobId, since })).some((f) => f.direction === 'in' && (f.frame as { op?: number }).op === 6);
  await expect.poll(resumed, { message: 'the socket came back with RESUME', timeout: 15_000 }).toBe(true);
  await expect(bob.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 15_000 });
  await expect(badge).toHaveText('2');
  await post('third');
  await expect(badge).toHaveText('3');
  // Nothing more arrives late.
  await bob.waitForTimeout(500);
  await expect(badge).toHaveText('3');
});

test('presence goes idle and back, and a renamed server reaches the other member', async ({ twoMembers }) => {
  const { space, annContext, bobContext, annId, bobId } = await twoMembers('presence');
  // Friends, so Bob's home lists Ann with her status.
  const request = await annContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: bobId } });
  const { id } = (await request.json()) as { id: string };
  await bobContext.request.post(`${serviceOrigin}/api/friends/requests/${id}/accept`);

  const ann = await annContext.newPage();
  const bob = await bobContext.newPage();
  await openShell(ann);
  await openShell(bob);
  const annOnBob = bob.locator(`[data-region="friends"] [data-user="${annId}"] [data-status]`);
  await expect(annOnBob).toHaveAttribute('data-status', 'online');

  for (const status of ['idle', 'online']) {
    await ann.locator('[data-region="user-panel"] button[aria-expanded]').click();
    await ann.locator(`[data-choice="${status}"]`).click();
    await expect(ann.locator('[data-region="user-panel"] [data-status]')).toHaveAttribute('data-status', status);
    await expect(annOnBob).toHaveAttribute('data-status', status);
  }

  await annContext.request.patch(`${serviceOrigin}/api/servers/${space.serverId}`, { data: { name: 'Renamed club' } });
  await expect(bob.locator(`button[data-server="${space.serverId}"]`)).toHaveAttribute('aria-label', 'Renamed club');
});
