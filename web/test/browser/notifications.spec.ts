// Notifications and mutes with two members: Bob mentions Ann in a channel she is not looking at;
// the page's notification appears, a mute from the channel list stops it (the unread count still
// grows) and the unmute brings it back; a mute the service refuses is put back and the failure is
// the only thing said. The permission doctor opened from the voice settings, in both languages.

import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin, shared } from './support/fake';
import { closedNotifications, recordNotifications, shownNotifications } from './support/notifications';
import type { Space } from './support/space';
import { expect, test } from './support/twoMembers';

// Test-only probes before the client's scripts (beside the notifications recorded): every toast in
// the order it appeared.
function probes(lang: string) {
  localStorage.setItem('quorvale:lang', lang);
  localStorage.setItem('quorvale:cookie-consent', '1');
  const toasts: string[] = [];
  (window as unknown as { __toasts: string[] }).__toasts = toasts;
  new MutationObserver(() => {
    for (const card of document.querySelectorAll<HTMLElement>('[data-kind="toast"]:not([data-seen])')) {
      card.dataset.seen = '1';
      toasts.push(`${card.dataset.type}:${card.textContent ?? ''}`);
    }
  }).observe(document, { childList: true, subtree: true });
}

async function open(page: Page, space: Space, channelId: string, lang = 'en'): Promise<void> {
  await page.addInitScript(probes, lang);
  await page.addInitScript(recordNotifications);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
}

async function post(context: BrowserContext, channelId: string, content: string): Promise<void> {
  const answer = await context.request.post(`${serviceOrigin}/api/channels/${channelId}/messages`, { data: { content } });
  expect(answer.ok()).toBe(true);
}

async function nicknameOf(context: BrowserContext): Promise<string> {
  return ((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
}

const shown = shownNotifications;
const toasts = (page: Page) => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts);
const row = (page: Page, channelId: string) => page.locator(`[data-region="channel-sidebar"] li:has([data-channel="${channelId}"])`);

test('a muted channel stops its notifications, and the unmute brings them back', async ({ twoMembers }, info) => {
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('notif-mute', { ann: { permissions: ['notifications'] } });
  const nick = await nicknameOf(ann);
  const page = await ann.newPage();
  await open(page, space, channels.general!);
  const random = channels.random!;

  await post(bob, random, `@${nick} first`);
  await expect.poll(() => shown(page)).toEqual([{ title: expect.stringContaining('mentioned you') as unknown as string, tag: `mention:${random}` }]);

  // Muted from the channel list: said once the service holds it.
  await row(page, random).hover();
  await row(page, random).locator('[data-action="toggle-channel-mute"]').click();
  await expect(row(page, random)).toHaveAttribute('data-muted', 'true');
  await expect.poll(() => toasts(page)).toEqual(['info:Notifications muted']);
  const scopes = await (await ann.request.get(`${serviceOrigin}/api/notifications/channels/muted`)).json() as { channelIds: string[] };
  expect(scopes.channelIds).toEqual([random]);
  await expect(row(page, random).locator('[data-action="toggle-channel-mute"]')).toHaveAttribute('aria-label', 'Enable channel notifications');

  // Muted: the mention and a message after it count as unread and notify nobody.
  await post(bob, random, `@${nick} second`);
  await post(bob, random, 'after the mention');
  await expect(row(page, random).locator('[data-badge]')).toHaveText('3');
  expect(await shown(page)).toHaveLength(1);
  // Unread messages in a muted channel give its server no badge.
  await expect(page.locator(`[data-region="server-rail"] [data-server="${space.serverId}"] [data-badge]`)).toHaveCount(0);
  await page.mouse.move(900, 400);
  await page.screenshot({ path: info.outputPath('channel-muted.png') });

  // After a reload the mute is still the service's.
  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
  await expect(row(page, random)).toHaveAttribute('data-muted', 'true');

  await row(page, random).locator('[data-action="toggle-channel-mute"]').click();
  await expect.poll(() => toasts(page)).toEqual(['info:Notifications enabled']);
  await expect(row(page, random)).not.toHaveAttribute('data-muted', 'true');
  await post(bob, random, `@${nick} third`);
  await expect.poll(async () => (await shown(page)).map((n) => n.tag)).toEqual([`mention:${random}`]);

  // Opening the channel closes its notification.
  await page.locator(`[data-region="channel-sidebar"] [data-channel="${random}"]`).click();
  await expect.poll(() => closedNotifications(page)).toContain(`mention:${random}`);
});

test('a mention that no notification can show falls back to its toast', async ({ twoMembers }) => {
  // Notifications were never allowed in this browser: nothing can be shown, so the toast says it.
  const { space, annContext: ann, bobContext: bob, channels } = await twoMembers('notif-toast');
  const nick = await nicknameOf(ann);
  const page = await ann.newPage();
  await open(page, space, channels.general!);
  await post(bob, channels.random!, `@${nick} are you there`);
  await expect.poll(() => toasts(page)).toEqual([expect.stringMatching(/^info:.+ mentioned you in Club notif-toast$/) as unknown as string]);
  expect(await shown(page)).toEqual([]);
});

test('a mute the service refuses is put back, and only the failure is said', async ({ twoMembers }) => {
  const { space, annContext: ann, channels } = await twoMembers('notif-refuse');
  const page = await ann.newPage();
  await open(page, space, channels.general!);
  const random = channels.random!;
  const path = `/api/notifications/channels/${random}/mute`;
  // Held a moment so the mute can be seen applied while the service is asked.
  await shared.fault({ method: 'PUT', path, status: 403, error: 'not a member of this channel', delayMs: 600, times: 1 });
  await row(page, random).hover();
  await row(page, random).locator('[data-action="toggle-channel-mute"]').click();
  await expect(row(page, random)).toHaveAttribute('data-muted', 'true');
  await expect.poll(() => toasts(page)).toEqual(['error:Could not change notifications']);
  await expect(row(page, random)).not.toHaveAttribute('data-muted', 'true');
  const scopes = await (await ann.request.get(`${serviceOrigin}/api/notifications/channels/muted`)).json() as { channelIds: string[] };
  expect(scopes.channelIds).toEqual([]);
});

for (const lang of ['en', 'ru']) {
  test(`the permission doctor for sound, opened from the voice settings (${lang})`, async ({ twoMembers }, info) => {
    const { space, annContext: ann, channels } = await twoMembers(`notif-doctor-${lang}`);
    const page = await ann.newPage();
    await open(page, space, channels.general!, lang);
    await page.locator('[data-region="user-panel"] [data-action="open-settings"]').click();
    await page.locator('[data-action="permission-check"]').click();
    const doctor = page.locator('[data-region="permission-doctor"]');
    await expect(doctor).toHaveAttribute('data-kind', 'sound');
    await expect(doctor).toHaveAttribute('data-status', 'idle');
    // Focus moves into the dialog, to its first button, and comes back to the settings on closing.
    await expect(doctor.locator('button').first()).toBeFocused();
    await doctor.locator('[data-action="doctor-check"]').click();
    // Headless Chromium lets the page's audio run: the signal was played.
    await expect(doctor).toHaveAttribute('data-status', 'sent');
    await page.screenshot({ path: info.outputPath(`permission-doctor-${lang}.png`) });
    await page.keyboard.press('Escape');
    await expect(doctor).toHaveCount(0);
    await expect(page.locator('[data-action="permission-check"]')).toBeFocused();
  });
}

const ANDROID_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';

test('on Android the push prompt offers notifications; the browser\'s refusal is shown and the doctor opens', async ({ twoMembers }, info) => {
  const { space, annContext: ann, channels } = await twoMembers('notif-push', { ann: { userAgent: ANDROID_UA } });
  const page = await ann.newPage();
  await open(page, space, channels.general!);
  const prompt = page.locator('[data-region="push-prompt"]');
  await expect(prompt).toBeVisible({ timeout: 15_000 });
  await expect(prompt).toContainText('So you don\'t miss an important message or call.');
  await prompt.locator('[data-action="push-enable"]').click();
  // Headless Chromium answers the request itself: the card says what it answered.
  await expect(prompt).toHaveAttribute('data-status', /^(denied|quiet)$/);
  const doctor = page.locator('[data-region="permission-doctor"]');
  await expect(doctor).toHaveAttribute('data-kind', 'notifications');
  await expect(doctor).toHaveAttribute('data-status', /^(blocked|quiet)$/);
  await expect(doctor).toContainText('Chrome on Android');
  await page.screenshot({ path: info.outputPath('push-prompt-doctor.png') });
  await doctor.locator('[data-action="doctor-done"]').click();
  await prompt.locator('[data-action="push-later"]').click();
  await expect(prompt).toHaveCount(0);
  expect(await page.evaluate(() => sessionStorage.getItem('quorvale:push-prompt-session-dismissed'))).toBe('1');
});

test('mutes this browser kept before move to the service, each leaving the old list once the service took it', async ({ twoMembers }) => {
  const { space, annContext: ann, channels } = await twoMembers('notif-migrate');
  const random = channels.random!;
  const path = `/api/notifications/channels/${random}/mute`;
  await shared.fault({ method: 'PUT', path, status: 500, error: 'internal error', times: 1 });
  const page = await ann.newPage();
  // The older list, as an earlier version of the client left it (once, not on every load).
  await page.addInitScript((id) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('mutedChannels', JSON.stringify([id]));
  }, random);
  await open(page, space, channels.general!);
  await expect(row(page, random)).toHaveAttribute('data-muted', 'true');
  await expect.poll(async () => (await shared.log({ path })).filter((e) => e.method === 'PUT').map((e) => e.status)).toEqual([500]);
  // Refused: the mute stays in the older list for the next start.
  expect(await page.evaluate(() => localStorage.getItem('mutedChannels'))).toBe(JSON.stringify([random]));

  await page.reload();
  await expect.poll(async () => (await shared.log({ path })).filter((e) => e.method === 'PUT').map((e) => e.status)).toEqual([500, 200]);
  await expect.poll(() => page.evaluate(() => localStorage.getItem('mutedChannels'))).toBeNull();
  const scopes = await (await ann.request.get(`${serviceOrigin}/api/notifications/channels/muted`)).json() as { channelIds: string[] };
  expect(scopes.channelIds).toEqual([random]);
  await expect(row(page, random)).toHaveAttribute('data-muted', 'true');
});
