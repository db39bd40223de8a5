// Where the member is, in the real application: the column beside the rail and the main area show
// the same place after signing in, after pressing the open server's icon again (its channel list
// closes, home's header never comes in) and after signing out and in again through the form.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor, screenshot } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api, PASSWORD } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const LOGIN = 'Log in';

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

/** What the column and the main area show, as the page has them. */
const placeOf = (main) => main.evaluate(() => ({
  column: document.querySelector('[data-column]')?.getAttribute('data-column') ?? null,
  homeHeader: document.querySelector('[data-region="home-sidebar"]') !== null,
  channelList: document.querySelector('[data-region="channel-sidebar"]') !== null,
  channel: document.querySelector('[data-region="main"]')?.getAttribute('data-channel') ?? null,
}));

async function expectPlace(main, what, expected) {
  await waitFor(what, async () => JSON.stringify(await placeOf(main)) === JSON.stringify(expected), { timeout: 20000 });
}

const press = (main, selector) => waitFor(`${selector} to be pressed`, () => main.evaluate((s) => {
  const found = document.querySelector(s);
  if (!found) return false;
  found.click();
  return true;
}, selector));

test('the column and the main area show one place across a second press of the server and a new sign-in', async () => {
  const { ann, call } = await seedStudio(fake);
  const servers = await api(ann.token, 'GET', '/servers');
  const studio = servers.find((s) => s.username === call.handle);
  assert.ok(studio, 'the seeded server is listed');
  const onChannel = { column: 'channels', homeHeader: false, channelList: true, channel: call.general };
  const listClosed = { column: 'closed', homeHeader: false, channelList: false, channel: call.general };

  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    await main.reload();
    await press(main, `button[data-server="${studio.id}"]`);
    await expectPlace(main, 'the server with its channel list', onChannel);

    await press(main, `button[data-server="${studio.id}"]`);
    await expectPlace(main, 'the channel with its list closed', listClosed);
    await press(main, `button[data-server="${studio.id}"]`);
    await expectPlace(main, 'the list open again', onChannel);

    for (const round of [1, 2]) {
      await press(main, '[data-region="user-panel"] button[aria-expanded]');
      await press(main, '[data-region="account-menu"] [data-action="logout"]');
      await press(main, '[data-region="logout-confirm"] [data-action="logout-confirm"]');
      // Signed out, the application shows its landing page, whose login button opens the form.
      await waitFor(`the sign-in form (round ${round})`, () => main.evaluate((label) => {
        if (document.querySelector('input[autocomplete="email"]')) return true;
        const login = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);
        login?.click();
        return false;
      }, LOGIN));
      await main.type('input[autocomplete="email"]', ann.user.email);
      await main.click('form button[type="submit"]');
      await waitFor('the password field', () => main.evaluate(() => document.querySelector('input[autocomplete="current-password"]') !== null));
      await main.type('input[autocomplete="current-password"]', PASSWORD);
      await main.click('form button[type="submit"]');
      await expectPlace(main, `the last place after signing in again (round ${round})`, onChannel);
      await press(main, `button[data-server="${studio.id}"]`);
      await expectPlace(main, 'a second press closes the list only', listClosed);
      await press(main, `button[data-server="${studio.id}"]`);
      await expectPlace(main, 'and a third opens it', onChannel);
    }
    // Two frames, so what the page now holds is what the screen shows.
    await main.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    screenshot(display.display, join(shots, 'shell-place-after-sign-in.png'));
    await press(main, `button[data-server="${studio.id}"]`);
    await expectPlace(main, 'the list closed for the picture', listClosed);
    await main.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    screenshot(display.display, join(shots, 'shell-place-list-closed.png'));
  } finally {
    await app.stop();
    home.remove();
  }
});
