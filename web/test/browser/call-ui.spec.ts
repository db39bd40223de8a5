// The call views between two members over the fake service: a direct call rings and is declined
// or answered, a block from the profile card ends it, and a recording asks for consent and ends in the server's recordings list, which
// downloads without leaving the page. Runs where the network is loopback alone (npm run test:browser).

import type { Page } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, openPage } from './support/calls';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS } });
test.describe.configure({ timeout: 90_000 });

const island = (page: Page) => page.locator('[data-region="voice-island"]');

async function joinFromIsland(page: Page): Promise<void> {
  await island(page).locator('[data-action="join"]').click();
  await expect(island(page)).toHaveAttribute('data-joined', 'true');
}

test('a direct call rings the other member, who declines it and later answers it', async ({ twoMembers }, info) => {
  const { annContext, bobContext, annId, bobId } = await twoMembers('ring');
  const ann = await openPage(annContext, `/?dm=${bobId}`);
  const bob = await openPage(bobContext, '/');

  await ann.locator('[data-action="start-call"]').click();
  // The open conversation carries the call's own status and controls in place of the floating bar.
  const bar = ann.locator('[data-region="dm-call"]');
  await expect(bar).toHaveAttribute('data-state', 'calling');
  await expect(ann.locator('[data-region="dm-call-bar"]')).toHaveCount(0);
  const card = bob.locator('[data-region="incoming-call"]');
  await expect(card).toHaveAttribute('data-caller', annId);
  await expect(card).toHaveAccessibleName(/\. Incoming call$/);
  await bob.screenshot({ path: info.outputPath('incoming-call.png') });

  // Declining stops the ringing here and ends the call for the caller.
  await card.locator('[data-action="decline"]').click();
  await expect(card).toHaveCount(0);
  await expect(bar).toHaveAttribute('data-call', 'none');
  await expect(ann.getByText('Call declined')).toBeVisible();

  // Called again, Bob answers: both are in the call, and the caller's bar says so.
  await ann.locator('[data-action="start-call"]').click();
  await expect(card).toBeVisible();
  await card.locator('[data-action="answer"]').click();
  await expect(card).toHaveCount(0);
  await expect(bar).toHaveAttribute('data-state', 'in-call');
  await expect(bob.locator('[data-region="dm-call"]')).toHaveAttribute('data-state', 'in-call');
  await expect(bob.locator('[data-region="main"]')).toHaveAttribute('data-dm', annId);
  await ann.screenshot({ path: info.outputPath('dm-call-bar.png') });

  // Away from the conversation the floating bar carries the call, and ends it for both.
  await ann.locator('[data-region="server-rail"] [data-server]').first().click();
  const floating = ann.locator('[data-region="dm-call-bar"]');
  await expect(floating).toHaveAttribute('data-state', 'in-call');
  // Its avatars open the members' profile cards.
  await floating.getByRole('button', { name: /^bob_/i }).click();
  await expect(ann.locator('[data-region="profile-card"]')).toHaveAttribute('data-user', bobId);
  await ann.keyboard.press('Escape');
  await expect(ann.locator('[data-region="profile-card"]')).toHaveCount(0);
  await floating.locator('[data-action="end"]').click();
  await expect(bob.locator('[data-region="dm-call"]')).toHaveAttribute('data-call', 'none');
});

test('blocking the other member from their profile card ends the direct call for both', async ({ twoMembers }) => {
  const { annContext, bobContext, annId, bobId } = await twoMembers('ring-block');
  const ann = await openPage(annContext, `/?dm=${bobId}`);
  const bob = await openPage(bobContext, '/');
  await ann.locator('[data-action="start-call"]').click();
  await bob.locator('[data-region="incoming-call"] [data-action="answer"]').click();
  await expect(ann.locator('[data-region="dm-call"]')).toHaveAttribute('data-state', 'in-call');
  await expect(bob.locator('[data-region="dm-call"]')).toHaveAttribute('data-state', 'in-call');

  // Bob's chat socket is kept away, so he does not hear of the block: the call can only end
  // because Ann's page leaves it.
  await bob.route('**/api/gateway/ticket', () => undefined);
  const chatPaths = ['/api/gateway/connect', '/api/gateway/realtime/connect'];
  for (const path of chatPaths) await shared.gateway.drop({ userId: bobId, path });
  await expect.poll(async () => (await shared.gateway.connections()).filter((c) => c.userId === bobId && chatPaths.includes(c.path)).length).toBe(0);

  await ann.locator('[data-region="server-rail"] [data-server]').first().click();
  await ann.locator('[data-region="dm-call-bar"]').getByRole('button', { name: /^bob_/i }).click();
  await ann.locator('[data-region="profile-card"]').getByRole('button', { name: 'Block' }).click();
  await expect(ann.locator('[data-region="dm-call-bar"]')).toHaveCount(0);
  // The service has no call of theirs any more: Ann's page left it, which ends it for both.
  const callId = `dm:${[annId, bobId].sort().join('|')}`;
  await expect.poll(async () => (await shared.voice.state()).filter((c) => c.channelId === callId && c.members.length > 0).length).toBe(0);
});

for (const lang of ['en', 'ru'] as const) {
  test(`a recording asks for consent (${lang}) and lands in the recordings list, which downloads in place`, async ({ twoMembers }, info) => {
    const { space, annContext, bobContext, channels, bobId } = await twoMembers(`rec${lang}`, { ann: { acceptDownloads: true } });
    const lounge = channels.Lounge!;
    const ann = await openPage(annContext, `/s/${space.handle}/c/${lounge}`);
    const bob = await openPage(bobContext, `/s/${space.handle}/c/${lounge}`, lang);
    await joinFromIsland(ann);
    await joinFromIsland(bob);
    // The island counts itself in at once; the service has Bob in the call once Ann's lists him.
    await expect(island(ann).locator('[data-user]')).toHaveCount(2);
    // A member's popover opens their profile card.
    await island(ann).locator(`[data-user="${bobId}"]`).click();
    await ann.getByRole('button', { name: 'Profile', exact: true }).click();
    await expect(ann.locator('[data-region="profile-card"]')).toHaveAttribute('data-user', bobId);
    await ann.keyboard.press('Escape');
    await expect(ann.locator('[data-region="profile-card"]')).toHaveCount(0);

    // Ann (the owner) starts a recording; Bob is asked, in his language.
    await island(ann).locator('[data-action="record"]').click();
    const consent = bob.locator('[data-region="recording-consent"]');
    await expect(consent).toBeVisible();
    await expect(consent.getByRole('heading')).toHaveText(lang === 'en' ? 'This call will be recorded' : 'Этот звонок будет записан');
    await bob.screenshot({ path: info.outputPath(`recording-consent-${lang}.png`) });
    await expect(ann.locator('[data-region="recording-consent"]')).toHaveCount(0);
    await consent.getByRole('button').last().click();
    await expect(consent).toHaveCount(0);
    await expect(island(ann).locator('[data-action="record-stop"]')).toHaveAttribute('data-status', 'recording');
    await island(ann).locator('[data-action="record-stop"]').click();
    await expect(island(ann).locator('[data-action="record"]')).toBeVisible();

    // The list shows it ready; Ann renames it, downloads it without the page moving, and deletes it.
    await island(ann).locator('[data-action="recordings"]').click();
    const library = ann.locator('[data-region="recordings"]');
    const row = library.locator('[data-recording]');
    await expect(row).toHaveAttribute('data-status', 'ready', { timeout: 15_000 });
    await expect(row.locator('[data-field="status"]')).toHaveText('Ready');
    await expect(row.getByText('Call recording')).toBeVisible();
    await row.getByRole('button', { name: 'Rename' }).click();
    await row.getByLabel('Recording title').fill('Weekly sync');
    await row.getByRole('button', { name: 'Rename' }).click();
    await expect(row.getByText('Weekly sync')).toBeVisible();
    await ann.screenshot({ path: info.outputPath(`recordings-${lang}.png`) });

    const address = ann.url();
    const [download] = await Promise.all([ann.waitForEvent('download'), row.locator('[data-action="download"]').click()]);
    expect(new URL(download.url()).origin).toBe(serviceOrigin);
    expect((await download.createReadStream()) !== null).toBe(true);
    expect(ann.url()).toBe(address);
    await expect(library).toBeVisible();

    ann.once('dialog', (dialog) => void dialog.accept());
    await row.locator('[data-action="delete"]').click();
    await expect(row).toHaveCount(0);
    await expect(library.getByText('No recordings yet')).toBeVisible();
  });
}
