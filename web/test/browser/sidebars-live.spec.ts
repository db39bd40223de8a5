// The sidebars following the service live, with two members in two browser contexts: unread
// badges and their cap, who is in a voice channel, the member list and the user panel.

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { channelIds, seedSpace, signIn, type Space } from './support/space';
import { expect, test, userIdOf } from './support/twoMembers';

async function open(page: Page, space: Space, channelId: string, lang: 'en' | 'ru' = 'en'): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  // The start-up load has landed (its unread snapshot included) once the channel's history is open.
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function post(context: BrowserContext, channelId: string, count: number): Promise<void> {
  for (let i = 0; i < count; i++) {
    const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content: `note ${i}` } });
    expect(answer.ok()).toBe(true);
  }
}

const channelBadge = (page: Page, channelId: string) => page.locator(`[data-region="channel-sidebar"] [data-channel="${channelId}"] [data-badge]`);
const serverBadge = (page: Page, serverId: string) => page.locator(`[data-region="server-rail"] [data-server="${serverId}"] [data-badge]`);

test('unread badges follow the other member and stop at 99+; the channel on screen adds nothing', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('side-unread');
  const page = await ann.newPage();
  await open(page, space, channels.general!);
  await post(bob, channels.random!, 3);
  await expect(channelBadge(page, channels.random!)).toHaveText('3');
  await expect(serverBadge(page, space.serverId)).toHaveText('3');
  await post(bob, channels.general!, 2);
  // Read on screen: neither the row nor the server counts it.
  await expect(page.locator('[data-message-id]').filter({ hasText: 'note 1' })).toHaveCount(1);
  await expect(channelBadge(page, channels.general!)).toHaveCount(0);
  await expect(serverBadge(page, space.serverId)).toHaveText('3');
  await post(bob, channels.random!, 97);
  // The cap is read from the service's own count after a reload: a burst of live events on a
  // machine shared with other specs is not what this checks.
  await page.reload();
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  await expect(channelBadge(page, channels.random!)).toHaveText('99+');
  await expect(serverBadge(page, space.serverId)).toHaveText('99+');
  await page.locator(`[data-region="channel-sidebar"] [data-channel="${channels.random!}"]`).click();
  await expect(channelBadge(page, channels.random!)).toHaveCount(0);
});

test('voice occupants, the member list and the user panel follow the gateway', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels, annId, bobId } = await twoMembers('side-voice');
  await post(bob, channels.general!, 2);
  const annPage = await ann.newPage();
  const bobPage = await bob.newPage();
  await open(annPage, space, channels.general!);
  await open(bobPage, space, channels.general!);

  const lounge = channels.Lounge!;
  const occupants = annPage.locator(`[data-region="channel-sidebar"] li:has([data-channel="${lounge}"]) [data-region="voice-occupants"]`);
  await shared.gateway.publish(`user:${annId}`, 'voice_channel_update', { channelId: lounge, participants: [{ userId: bobId, username: 'bob' }, { userId: annId, username: 'ann' }] }, { toUserIds: [annId] });
  await expect(occupants.locator('[data-user]')).toHaveCount(2);
  await expect(occupants.locator(`[data-user="${annId}"]`)).toHaveAttribute('data-self', 'true');
  const six = Array.from({ length: 6 }, (_, i) => ({ userId: `guest-${i}`, username: `guest ${i}` }));
  await shared.gateway.publish(`user:${annId}`, 'voice_channel_update', { channelId: lounge, participants: six }, { toUserIds: [annId] });
  await expect(occupants).toHaveText('6+');
  await expect(occupants.locator('[data-user]')).toHaveCount(0);

  // The member list: both members, the one who wrote more first.
  const list = annPage.locator('[data-region="member-list"] [data-user]');
  await expect(list).toHaveCount(2);
  await expect(list.first()).toHaveAttribute('data-user', bobId);
  await expect(list.first()).toContainText('2 msg.');

  // Ann sets herself busy in her user panel; Bob's member list shows it.
  await annPage.locator('[data-region="user-panel"] button[aria-expanded]').click();
  await annPage.locator('[data-region="user-panel"] [data-choice="dnd"]').click();
  await expect(bobPage.locator(`[data-region="member-list"] [data-user="${annId}"] [data-status]`)).toHaveAttribute('data-status', 'dnd');
});

test('the owner creates a channel from the list; a member without the right has no button', async ({ twoMembers }) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('side-create');
  const annPage = await ann.newPage();
  const bobPage = await bob.newPage();
  await open(annPage, space, channels.general!);
  await open(bobPage, space, channels.general!);
  await expect(bobPage.locator('[data-region="channel-sidebar"] [data-channel]').first()).toBeVisible();
  await expect(bobPage.locator('[data-action="create-channel"]')).toHaveCount(0);

  await annPage.locator('[data-action="create-channel"]').click();
  const dialog = annPage.getByRole('dialog', { name: 'Create channel' });
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Enter a channel name');
  await dialog.getByRole('textbox').fill('plans');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog).toHaveCount(0);
  const created = (await channelIds(ann.request, space.serverId)).plans!;
  await expect(annPage.locator(`[data-region="channel-sidebar"] [data-channel="${created}"]`)).toHaveAttribute('aria-current', 'page');
  await expect(annPage.locator('[data-region="timeline"]')).toHaveAttribute('data-channel', created);
});

for (const [lang, width] of [['en', 1280], ['ru', 1280], ['en', 420]] as const) {
  test(`sidebars with badges and voice occupants: ${lang}, ${width} px`, async ({ page, context, browser }, info) => {
    const space = await seedSpace(`side-shot-${lang}`);
    await signIn(context, space.ann);
    const annId = await userIdOf(context);
    const channels = await channelIds(context.request, space.serverId);
    const bob = await browser.newContext();
    await signIn(bob, space.bob);
    await post(bob, channels.random!, 4);
    await bob.close();
    await page.setViewportSize({ width, height: 760 });
    await open(page, space, channels.general!, lang);
    const lounge = [{ userId: annId, username: 'ann' }, { userId: 'guest-a', username: 'guest a', muted: true }];
    // The shell re-reads occupancy (on focus, for one): the service's snapshot must say the same.
    await shared.voiceOccupancy(channels.Lounge!, lounge);
    await shared.gateway.publish(`user:${annId}`, 'voice_channel_update', { channelId: channels.Lounge!, participants: lounge }, { toUserIds: [annId] });
    if (width < 769) {
      // The phone lists the channels on the server's own screen, a voice room with its head count.
      await page.locator('[data-region="channel-header"]').getByRole('button', { name: 'Back' }).click();
      const list = page.locator('[data-region="mobile-channels"]');
      await expect(list.locator(`[data-channel="${channels.Lounge}"]`)).toContainText('2 участника');
      await expect(list.locator(`[data-channel="${channels.random}"] [data-badge]`)).toHaveText('4');
    } else {
      await expect(page.locator('[data-region="voice-occupants"] [data-user]')).toHaveCount(2);
      await expect(channelBadge(page, channels.random!)).toHaveText('4');
    }
    await page.screenshot({ path: info.outputPath(`sidebars-${lang}-${width}.png`) });
  });
}
