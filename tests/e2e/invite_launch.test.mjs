// An invite address given to the application opens the invite page in main: on the command line
// of the first launch, and from a later launch, which hands it over and ends.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import { mkdirSync } from 'node:fs';
import { binaries, startDisplay, startApp, makeHome, launch, pageOf, labels, invoke, waitFor, sleep, screenshot } from './lib/desktop.mjs';
import { startFakeService, seedStudio, api } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
mkdirSync(shots, { recursive: true });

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

const inviteState = (main) => main.evaluate(() => ({
  path: location.pathname,
  state: document.querySelector('[data-region="invite-page"] section')?.getAttribute('data-state') ?? null,
  text: document.querySelector('[data-region="invite-page"]')?.textContent ?? '',
}));

test('quorvale <invite address> while running opens the invite page in main; the second process hands over and exits', async () => {
  const { ann, bob, call } = await seedStudio(fake);
  const studio = (await api(ann.token, 'GET', '/servers')).find((s) => s.username === call.handle);
  const { token } = await api(ann.token, 'POST', `/servers/${studio.id}/invite`);
  // A server Bob is not in yet, so its invite page asks him to join.
  const hall = await api(ann.token, 'POST', '/servers', { name: `Hall ${Date.now().toString(36)}`, username: '', isPublic: false });
  const { token: hallToken } = await api(ann.token, 'POST', `/servers/${hall.id}/invite`);

  const home = makeHome();
  // The first launch carries an invite address as well: its page opens once main's page asks.
  const first = `${fake.origin}/invite/${hallToken}`;
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring, args: [first] });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    await waitFor('the first launch\'s invite page, signed out', async () => {
      const seen = await inviteState(main);
      return seen.path === `/invite/${hallToken}` && seen.state === 'noauth' && seen.text.includes(hall.name);
    }, { timeout: 20000 });
    // Bob signs in; whatever page comes back, the next invite is handed over to it.
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: bob.token }), { ok: true, value: null });
    await main.reload();
    await waitFor('the signed-in page', () => main.evaluate(() => document.querySelector('[data-region="shell"], [data-region="invite-page"] section[data-state="found"]') !== null), { timeout: 20000 });

    // A second launch with the Studio's invite: it hands over and ends on its own.
    const second = launch(binaries.app, { display: display.display, home, port: 1, wrapper: withKeyring, args: [`${fake.origin}/invite/${token}?from=telegram`] });
    const { code } = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
    await second.stop();
    assert.equal(code, 0, `the second launch must end on its own: ${second.stderr}`);
    // Bob is a member of the Studio: its invite takes him straight to the server.
    await waitFor('the Studio opened from its invite', async () => main.evaluate((id) =>
      document.querySelector('[data-region="server-rail"] [aria-current="page"]')?.getAttribute('data-server') === id, studio.id), { timeout: 20000 });
    assert.deepEqual(await labels(app), ['main']);
    screenshot(display.display, join(shots, 'invite-launch.png'));
    // Nothing else waits: the address was given once.
    assert.deepEqual(await invoke(main, 'take_launch_invite'), { ok: true, value: null });
  } finally {
    await app.stop();
    home.remove();
  }
});
