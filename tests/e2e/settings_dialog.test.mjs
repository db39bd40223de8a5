// The settings dialog in the real application: main opens it from the user panel, its camera
// list shows the engine's fake camera, an avatar cropped there becomes the picture the user panel
// shows, and opening it leaves the notifications switch alone although the engine has no web push.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const FAKE_DEVICES = { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream' };

let display;
let fake;

before(async () => {
  fake = await startFakeService();
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
  await fake?.stop();
});

const found = (page, selector) => page.evaluate((s) => document.querySelector(s) !== null, selector);

test('main opens the settings from the user panel, lists the fake camera and shows the cropped avatar', async () => {
  const { ann, call } = await seedStudio(fake);
  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring, env: FAKE_DEVICES });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => {
      localStorage.setItem('quorvale:lang', 'en');
      localStorage.setItem('vostrel_voice_settings', JSON.stringify({ pushNotifications: true }));
    });
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
    await waitFor('the user panel', () => found(main, '[data-action="open-settings"]'), { timeout: 30000 });
    // Devices have names and ids once main may use them; the shell grants that to main.
    await main.evaluate(() => navigator.mediaDevices.getUserMedia({ video: true, audio: true }).then((s) => s.getTracks().forEach((t) => t.stop())));

    await main.click('[data-action="open-settings"]');
    await waitFor('the settings dialog', () => found(main, '[data-region="settings-dialog"][data-tab="voice"]'));
    const cameras = await waitFor('the engine\'s fake camera in the list', async () => {
      const options = await main.evaluate(() => [...document.querySelectorAll('[data-setting="cameraDeviceId"] option')].map((o) => o.textContent));
      return options.length > 1 ? options : null;
    });
    assert.match(cameras.slice(1).join(' '), /fake/iu);
    // The engine answers "unsupported" for web push; in the application that must not switch off
    // the shell's notifications, and the switch stays theirs.
    await waitFor('the push status', () => main.evaluate(() => document.querySelector('[data-setting="pushNotifications"]')?.dataset.status === 'granted'));
    const stored = await main.evaluate(() => JSON.parse(localStorage.getItem('vostrel_voice_settings') ?? '{}'));
    assert.equal(stored.pushNotifications, true);
    assert.equal(await main.evaluate(() => document.querySelector('[data-setting="pushNotifications"]').checked), true);
    mkdirSync(shots, { recursive: true });
    await main.screenshot({ path: join(shots, 'settings-voice-main.png') });

    // An avatar: drawn by the page, chosen through the file field, cropped and saved.
    await main.click('[data-settings-tab="profile"]');
    const png = await main.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 800;
      canvas.height = 400;
      const c = canvas.getContext('2d');
      c.fillStyle = '#2a6';
      c.fillRect(0, 0, 800, 400);
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    });
    const file = join(home.root, 'wide.png');
    writeFileSync(file, Buffer.from(png, 'base64'));
    const field = await main.$('[data-field="avatar"]');
    await field.uploadFile(file);
    await waitFor('the crop dialog with its image', () => found(main, '[data-region="avatar-crop"] [data-loaded="true"]'));
    await main.click('[data-region="avatar-crop"] [data-action="crop-save"]');
    const me = await waitFor('the new avatar at the service', async () => {
      const user = await api(ann.token, 'GET', '/me');
      return user.avatarUrl ? user : null;
    });
    await waitFor('the user panel showing it', () => main.evaluate((url) => {
      const img = document.querySelector('[data-region="user-panel"] img[data-avatar-source="custom"]');
      return img !== null && img.src.endsWith(url) && img.complete && img.naturalWidth === 512;
    }, me.avatarUrl), { timeout: 20000 });
    await main.screenshot({ path: join(shots, 'settings-profile-main.png') });
  } finally {
    await app.stop();
    home.remove();
  }
});
