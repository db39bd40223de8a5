// The member's settings dialog against the fake service: every tab saves and reads back, the
// avatar is cropped to 512 × 512 (a GIF goes up as it is, a file over 4 MB is refused before any
// crop), the password change with its refusals, and the sessions list with revocation. Every tab
// photographed in both languages.

import type { Page, TestInfo } from '@playwright/test';
import { CALL_BROWSER_ARGS } from './support/calls';
import { expect, serviceOrigin, shared, test } from './support/fake';
import { channelIds, PASSWORD, seedSpace, signIn } from './support/space';

test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS } });

async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`) });
}

async function openApp(page: Page, lang: 'en' | 'ru', path: string): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
}

async function openSettings(page: Page, tab?: 'voice' | 'profile' | 'stickers' | 'sessions') {
  await page.locator('[data-action="open-settings"]').click();
  const dialog = page.locator('[data-region="settings-dialog"]');
  await expect(dialog).toHaveAttribute('data-tab', 'voice');
  if (tab) await dialog.locator(`[data-settings-tab="${tab}"]`).click();
  return dialog;
}

/** An image of the given size and type drawn by the page's own canvas. */
async function imageFile(page: Page, width: number, height: number, type: string): Promise<Buffer> {
  const base64 = await page.evaluate(async ({ w, h, t }) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const c = canvas.getContext('2d')!;
    c.fillStyle = '#336';
    c.fillRect(0, 0, w, h);
    c.fillStyle = '#f80';
    c.fillRect(w / 2 - 40, h / 2 - 40, 80, 80);
    const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), t));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, { w: width, h: height, t: type });
  return Buffer.from(base64, 'base64');
}

/** Keeps every avatar file the page sends, as the upload's form carries it. */
async function recordAvatarUploads(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const sent: Array<{ name: string; type: string; size: number; width: number; height: number }> = [];
    (window as unknown as { __avatars: typeof sent }).__avatars = sent;
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (body) {
      const file = body instanceof FormData ? body.get('avatar') : null;
      if (file instanceof File) {
        const entry = { name: file.name, type: file.type, size: file.size, width: 0, height: 0 };
        void createImageBitmap(file).then((b) => {
          entry.width = b.width;
          entry.height = b.height;
        }, () => undefined).finally(() => sent.push(entry));
      }
      return send.call(this, body);
    };
  });
}

function avatarsSent(page: Page) {
  return page.evaluate(() => (window as unknown as { __avatars: Array<{ name: string; type: string; size: number; width: number; height: number }> }).__avatars);
}

const TEXT = {
  en: { voice: 'Voice & video', profile: 'My profile', stickers: 'Stickers', sessions: 'Active sessions', camera: 'Video device (camera)' },
  ru: { voice: 'Голос и видео', profile: 'Мой профиль', stickers: 'Стикеры', sessions: 'Активные сеансы', camera: 'Видеоустройство (камера)' },
} as const;

for (const lang of ['en', 'ru'] as const) {
  test(`settings: every tab photographed, ${lang}`, async ({ page, context }, info) => {
    const space = await seedSpace(`set${lang}`);
    await context.grantPermissions(['microphone', 'camera']);
    await signIn(context, space.ann);
    const channels = await channelIds(context.request, space.serverId);
    await openApp(page, lang, `/s/${space.handle}/c/${channels.general}`);
    // The device list shows names only once the page may use the devices.
    await page.evaluate(() => navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then((s) => s.getTracks().forEach((t) => t.stop())));
    const dialog = await openSettings(page);
    await expect(dialog.locator('h3').first()).toHaveText(TEXT[lang].voice);
    await expect(dialog.locator('[data-setting="cameraDeviceId"] option')).not.toHaveCount(1);
    await shot(page, info, `${lang}-settings-voice`);
    await dialog.locator('[data-settings-tab="profile"]').click();
    await expect(dialog.locator('h3').first()).toHaveText(TEXT[lang].profile);
    await shot(page, info, `${lang}-settings-profile`);
    await dialog.locator('[data-settings-tab="stickers"]').click();
    await expect(dialog.locator('h3').first()).toHaveText(TEXT[lang].stickers);
    await expect(dialog.locator('[data-region="stickers-tab"]')).toBeVisible();
    await shot(page, info, `${lang}-settings-stickers`);
    await dialog.locator('[data-settings-tab="sessions"]').click();
    await expect(dialog.locator('h3').first()).toHaveText(TEXT[lang].sessions);
    await expect(dialog.locator('[data-session]')).toHaveCount(1);
    await shot(page, info, `${lang}-settings-sessions`);

    await page.setViewportSize({ width: 390, height: 844 });
    await dialog.locator('[data-settings-tab="voice"]').click();
    await shot(page, info, `${lang}-settings-voice-phone`);
  });
}

test('voice tab: devices, volumes, sounds, push-to-talk and screen share are stored and read back', async ({ page, context }) => {
  const space = await seedSpace('setvoice');
  await context.grantPermissions(['microphone', 'camera']);
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  await page.evaluate(() => navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then((s) => s.getTracks().forEach((t) => t.stop())));
  let dialog = await openSettings(page);

  const camera = dialog.locator('[data-setting="cameraDeviceId"]');
  const cameraOption = camera.locator('option').nth(1);
  const cameraId = (await cameraOption.getAttribute('value'))!;
  await expect(cameraOption).toHaveText(/fake/iu);
  await camera.selectOption(cameraId);
  await dialog.locator('[data-setting="soundVolume"]').fill('35');
  await dialog.locator('[data-setting="messageSounds"]').uncheck();
  await dialog.locator('[data-setting="pushToTalk"]').check();
  await dialog.locator('[data-setting="pushToTalkKey"]').click();
  await expect(dialog.locator('[data-setting="pushToTalkKey"]')).toHaveText('Press a key...');
  await page.keyboard.press('Escape');
  // The key press was taken for push-to-talk: the dialog is still open.
  await expect(dialog.locator('[data-setting="pushToTalkKey"]')).toHaveText('Escape');
  await dialog.locator('[data-setting="pushToTalkKey"]').click();
  await page.keyboard.press('ShiftLeft');
  await expect(dialog.locator('[data-setting="pushToTalkKey"]')).toHaveText('Shift ←');
  await dialog.locator('[data-setting="screenResolution"]').selectOption('1440');
  await dialog.locator('[data-setting="screenFps"]').selectOption('60');
  await dialog.locator('[data-setting="screenContentMode"]').selectOption('detail');
  await expect(dialog.locator('[data-setting="screenFps"]')).toBeDisabled();

  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('vostrel_voice_settings'))) ?? '{}') as Record<string, unknown>;
  expect(stored).toMatchObject({ cameraDeviceId: cameraId, soundVolume: 35, messageSounds: false, pushToTalk: true, pushToTalkKey: 'ShiftLeft', screenResolution: '1440', screenFps: 60, screenContentMode: 'detail' });
  dialog = await openSettings(page);
  await expect(dialog.locator('[data-setting="cameraDeviceId"]')).toHaveValue(cameraId);
  await expect(dialog.locator('[data-setting="soundVolume"]')).toHaveValue('35');
  await expect(dialog.locator('[data-setting="screenFps"]')).toHaveValue('60');
  await expect(dialog.locator('[data-setting="screenResolution"]')).toHaveValue('1440');
});

test('push: a browser that denies notifications turns the stored switch off when the settings open', async ({ page, context }) => {
  const space = await seedSpace('setpush');
  await signIn(context, space.ann);
  await page.addInitScript(() => {
    Object.defineProperty(Notification, 'permission', { get: () => 'denied' });
    localStorage.setItem('vostrel_voice_settings', JSON.stringify({ pushNotifications: true }));
  });
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openSettings(page);
  await expect(dialog.locator('[data-setting="pushNotifications"]')).toHaveAttribute('data-status', 'denied');
  await expect.poll(async () => JSON.parse((await page.evaluate(() => localStorage.getItem('vostrel_voice_settings'))) ?? '{}').pushNotifications).toBe(false);
  await expect(dialog.locator('[data-setting="pushNotifications"]')).not.toBeChecked();
  await expect(dialog).toContainText('Notifications are blocked in the browser settings');
});

test('dialog: a text selection dragged out to the backdrop keeps it open; a click on the backdrop closes it', async ({ page, context }) => {
  const space = await seedSpace('setdrag');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openSettings(page, 'profile');
  const about = dialog.locator('[data-field="about"]');
  await about.fill('a draft worth keeping');
  const box = (await about.boundingBox())!;
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(5, 5, { steps: 5 });
  await page.mouse.up();
  await expect(about).toHaveValue('a draft worth keeping');
  await page.mouse.click(5, 5);
  await expect(dialog).toHaveCount(0);
});

test('profile: language, name, nickname, about and search visibility are saved and read back; a refused locale is reported', async ({ page, context }) => {
  const space = await seedSpace('setprof');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  let dialog = await openSettings(page, 'profile');
  const save = dialog.locator('[data-action="save-profile"]');
  await expect(save).toBeDisabled();
  const nick = `ann${Date.now().toString(36)}`;
  await dialog.locator('[data-field="name"]').fill('Ann Settings');
  await dialog.locator('[data-field="nickname"]').fill('');
  await dialog.locator('[data-field="nickname"]').pressSequentially(`@${nick}@`);
  await expect(dialog.locator('[data-field="nickname"]')).toHaveValue(nick);
  await dialog.locator('[data-field="about"]').fill('Settings test');
  await dialog.locator('[data-setting="discoverable"]').uncheck();
  await save.click();
  await expect(dialog.locator('[data-message="profile"]')).toHaveText('Profile saved');
  await expect(save).toBeDisabled();

  // The service refuses the next language: the tab says so instead of promising the profile keeps it.
  await shared.fault({ path: '/api/me/locale', status: 500, error: 'internal error', times: 1 });
  await dialog.locator('[data-setting="language"]').selectOption('ru');
  await expect(dialog.locator('[data-message="language"]')).toBeVisible();
  await expect(dialog.locator('[data-message="language"]')).toHaveAttribute('data-ok', 'false');
  await dialog.locator('[data-setting="language"]').selectOption('en');
  await expect(dialog.locator('[data-message="language"]')).toHaveCount(0);

  await page.reload();
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  const me = (await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as Record<string, unknown>;
  expect(me).toMatchObject({ username: 'Ann Settings', nickname: nick, bio: 'Settings test', discoverable: false, locale: 'en' });
  dialog = await openSettings(page, 'profile');
  await expect(dialog.locator('[data-field="name"]')).toHaveValue('Ann Settings');
  await expect(dialog.locator('[data-field="nickname"]')).toHaveValue(nick);
  await expect(dialog.locator('[data-field="about"]')).toHaveValue('Settings test');
  await expect(dialog.locator('[data-setting="discoverable"]')).not.toBeChecked();
});

test('avatar: 800 × 400 opens covering the frame and is saved at 512 × 512 in its own type; a 5 MB PNG is refused, a 3 MB GIF goes up uncropped', async ({ page, context }, info) => {
  const space = await seedSpace('setavatar');
  await signIn(context, space.ann);
  await recordAvatarUploads(page);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openSettings(page, 'profile');
  const chooser = dialog.locator('[data-field="avatar"]');
  const message = dialog.locator('[data-message="profile"]');

  // Refused before any crop.
  const png = await imageFile(page, 800, 400, 'image/png');
  await chooser.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.concat([png, Buffer.alloc(5 * 1024 * 1024)]) });
  await expect(message).toHaveText('File is too large. Maximum 4 MB');
  await expect(page.locator('[data-region="avatar-crop"]')).toHaveCount(0);

  // Escape leaves the crop and only the crop.
  await chooser.setInputFiles({ name: 'wide.png', mimeType: 'image/png', buffer: png });
  await expect(page.locator('[data-region="avatar-crop"]')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.locator('[data-region="avatar-crop"]')).toHaveCount(0);
  await expect(dialog).toBeVisible();

  await chooser.setInputFiles({ name: 'wide.png', mimeType: 'image/png', buffer: png });
  const crop = page.locator('[data-region="avatar-crop"]');
  const frame = crop.locator('[role="group"]');
  await expect(frame).toHaveAttribute('data-loaded', 'true');
  await expect(frame).toHaveAttribute('data-frame', '320');
  await expect(frame).toHaveAttribute('data-zoom', '0.8');
  await expect(frame).toHaveAttribute('data-x', '-160');
  await expect(frame).toHaveAttribute('data-y', '0');
  // Only sideways: a vertical drag leaves it where it was.
  const box = (await frame.boundingBox())!;
  await page.mouse.move(box.x + 160, box.y + 160);
  await page.mouse.down();
  await page.mouse.move(box.x + 200, box.y + 260, { steps: 4 });
  await page.mouse.up();
  await expect(frame).toHaveAttribute('data-x', '-120');
  await expect(frame).toHaveAttribute('data-y', '0');
  await crop.locator('[data-action="crop-zoom-in"]').click();
  await shot(page, info, 'en-avatar-crop');
  await crop.locator('[data-action="crop-save"]').click();
  await expect.poll(() => avatarsSent(page)).toEqual([{ name: 'avatar.png', type: 'image/png', size: expect.any(Number), width: 512, height: 512 }]);
  await expect(message).toHaveText('Avatar updated');
  const me = (await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { avatarUrl: string };
  expect(me.avatarUrl).toMatch(/\.png$/u);
  // The user panel shows the new picture, as the service serves it.
  const panelAvatar = page.locator('[data-region="user-panel"] img[data-avatar-source="custom"]');
  await expect(panelAvatar).toHaveAttribute('src', new RegExp(`${me.avatarUrl.replace(/[.]/gu, '\\.')}$`, 'u'));
  await expect.poll(() => panelAvatar.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(512);
  expect(await panelAvatar.boundingBox()).toMatchObject({ width: 34, height: 34 });
  // The tab's preview shows it too, at its own size.
  const preview = dialog.locator('[data-region="avatar-preview"]');
  await expect(preview.locator('img[data-avatar-source="custom"]')).toBeVisible();
  expect(await preview.boundingBox()).toMatchObject({ width: 72, height: 72 });
  await shot(page, info, 'en-avatar-saved');

  // A WebP stays WebP, named after what the engine encoded.
  await chooser.setInputFiles({ name: 'square.webp', mimeType: 'image/webp', buffer: await imageFile(page, 600, 600, 'image/webp') });
  await expect(page.locator('[data-region="avatar-crop"] [role="group"]')).toHaveAttribute('data-loaded', 'true');
  await page.locator('[data-region="avatar-crop"] [data-action="crop-save"]').click();
  await expect.poll(async () => (await avatarsSent(page))[1]).toMatchObject({ name: 'avatar.webp', type: 'image/webp', width: 512, height: 512 });

  // A GIF keeps its animation: no crop, uploaded as chosen.
  const gif = Buffer.concat([Buffer.from('GIF89a'), Buffer.alloc(3 * 1024 * 1024)]);
  await chooser.setInputFiles({ name: 'moving.gif', mimeType: 'image/gif', buffer: gif });
  await expect.poll(async () => (await avatarsSent(page))[2]).toMatchObject({ name: 'moving.gif', type: 'image/gif', size: gif.length });
  await expect(page.locator('[data-region="avatar-crop"]')).toHaveCount(0);
  await expect(message).toHaveText('Avatar updated');
});

test('password: a mismatch, the service refusing a wrong current password, then a change; the fields are emptied each time and never logged', async ({ page, context }) => {
  const space = await seedSpace('setpw');
  await signIn(context, space.ann);
  const console: string[] = [];
  page.on('console', (m) => console.push(m.text()));
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openSettings(page, 'profile');
  const section = dialog.locator('[data-region="password-settings"]');
  const fields = ['current-password', 'new-password', 'repeat-password'].map((f) => section.locator(`[data-field="${f}"]`));
  const button = section.locator('[data-action="change-password"]');
  const message = section.locator('[data-message="password"]');
  const fill = async (values: string[]) => {
    for (const [i, field] of fields.entries()) await field.fill(values[i]!);
  };

  await expect(button).toBeDisabled();
  await fill([PASSWORD, 'new secret 1', 'new secret 2']);
  await button.click();
  await expect(message).toHaveText('Passwords do not match');

  await fill(['not my password', 'new secret 1', 'new secret 1']);
  await button.click();
  await expect(message).toHaveText('Invalid credentials');
  for (const field of fields) await expect(field).toHaveValue('');

  await fill([PASSWORD, 'new secret 1', 'new secret 1']);
  await button.click();
  await expect(message).toHaveText('Password changed successfully');
  for (const field of fields) await expect(field).toHaveValue('');
  const login = await context.request.post(`${serviceOrigin}/api/auth/login`, { data: { email: space.ann, password: 'new secret 1' } });
  expect(login.ok()).toBe(true);
  expect(console.join('\n')).not.toContain('new secret 1');
  expect(console.join('\n')).not.toContain('not my password');
});

test('sessions: listed, "Log out other devices" disabled when alone, another revoked, and revoking this one signs out', async ({ page, context, browser }) => {
  const space = await seedSpace('setsess');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const dialog = await openSettings(page, 'sessions');
  const rows = dialog.locator('[data-session]');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toHaveAttribute('data-current', 'true');
  await expect(rows.first()).toContainText('Current');
  await expect(rows.first()).toContainText('Chromium');
  await expect(dialog.locator('[data-action="revoke-other-sessions"]')).toBeDisabled();

  // A second device signs in; opening the tab again reads the list again.
  const other = await browser.newContext();
  await signIn(other, space.ann);
  await other.request.get(`${serviceOrigin}/api/me`);
  await dialog.locator('[data-settings-tab="voice"]').click();
  await dialog.locator('[data-settings-tab="sessions"]').click();
  await expect(rows).toHaveCount(2);
  await expect(dialog.locator('[data-action="revoke-other-sessions"]')).toBeEnabled();
  // The revocation's own live event reads the list again, and that reading clears the message: when
  // the event comes after the answer, "Session revoked" is shown only until then. So every text the
  // message line shows is recorded, rather than read at one moment.
  await dialog.evaluate((element) => {
    const shown: string[] = [];
    (window as unknown as { sessionMessages: string[] }).sessionMessages = shown;
    const note = () => {
      const text = element.querySelector('[data-message="sessions"]')?.textContent;
      if (text && shown.at(-1) !== text) shown.push(text);
    };
    new MutationObserver(note).observe(element, { subtree: true, childList: true, characterData: true });
  });
  await rows.locator(':scope:not([data-current]) [data-action="revoke-session"]').click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { sessionMessages: string[] }).sessionMessages)).toEqual(['Session revoked']);
  await expect(rows).toHaveCount(1);
  expect((await other.request.get(`${serviceOrigin}/api/me`)).status()).toBe(401);
  await expect(dialog.locator('[data-action="revoke-other-sessions"]')).toBeDisabled();
  await other.close();

  await rows.first().locator('[data-action="revoke-session"]').click();
  await expect(page.locator('[data-region="shell"]')).toHaveCount(0, { timeout: 15_000 });
  expect((await context.request.get(`${serviceOrigin}/api/me`)).status()).toBe(401);
});

test('the sticker picker\'s import opens the settings on the stickers tab', async ({ page, context }) => {
  const space = await seedSpace('setstick');
  await signIn(context, space.ann);
  const channels = await channelIds(context.request, space.serverId);
  await openApp(page, 'en', `/s/${space.handle}/c/${channels.general}`);
  const chat = page.locator('[data-region="chat"]');
  await chat.locator('button[data-action="stickers"]').click();
  await chat.locator('[data-region="sticker-picker"] button[data-action="sticker-import"]').click();
  const dialog = page.locator('[data-region="settings-dialog"]');
  await expect(dialog).toHaveAttribute('data-tab', 'stickers');
  await expect(dialog.locator('[data-region="stickers-tab"]')).toBeVisible();
  await dialog.locator('[data-action="settings-close"]').click();
  await expect(dialog).toHaveCount(0);
});
