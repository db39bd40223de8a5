// The server settings dialog in the real application: main opens it from the channel list's
// header, renames a channel there, and the channel list of main shows the new name as the service
// has it; the invite link it makes leads to the site.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';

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
const channelNames = (page) => page.evaluate(() => [...document.querySelectorAll('[data-region="channel-sidebar"] [data-channel]')].map((b) => b.textContent.replace(/^#/u, '').trim()));

test('main opens the server settings from the channel list and a channel renamed there shows in its list', async () => {
  const { ann, call } = await seedStudio(fake);
  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
    await waitFor('the settings button in the channel list', () => found(main, '[data-region="channel-sidebar"] [data-action="open-server-settings"]'), { timeout: 30000 });

    await main.click('[data-region="channel-sidebar"] [data-action="open-server-settings"]');
    await waitFor('the settings dialog', () => found(main, '[data-region="server-settings"] [data-tab="overview"]'));
    await main.click('[data-settings-tab="channels"]');
    await waitFor('the roles and the channel\'s rules', () => found(main, `[data-region="settings-channels"][data-roles="loaded"] [data-editor="${call.general}"][data-rules="loaded"]`));
    const field = `[data-editor="${call.general}"] [data-field="channel-name"]`;
    await main.click(field, { clickCount: 3 });
    await main.keyboard.type('desk-talk');
    await main.click(`[data-editor="${call.general}"] [data-action="save-channel"]`);

    await waitFor('the new name in main\'s channel list', async () => (await channelNames(main)).includes('desk-talk'));
    const studio = (await api(ann.token, 'GET', '/servers')).find((s) => s.username === call.handle);
    assert.equal(studio.channels.find((c) => c.id === call.general)?.name, 'desk-talk');
    // An invite link leads to the site, never to the application's own pages, which nobody else can open.
    await main.click('[data-settings-tab="invites"]');
    const link = await waitFor('the invite link', () => main.evaluate(() => {
      const value = document.querySelector('[data-invite-link]')?.value ?? '';
      return value.includes('/invite/') ? value : null;
    }));
    const own = await main.evaluate(() => location.origin);
    assert.match(link, /^https:\/\/[^/]+\/invite\/[^/]+$/u);
    assert.ok(!link.startsWith(own), `${link} is not on ${own}`);
    mkdirSync(shots, { recursive: true });
    await main.screenshot({ path: join(shots, 'server-settings-channels-main.png') });
  } finally {
    await app.stop();
    home.remove();
  }
});
