// The session token commands of the real application: kept in a running secret service across
// runs, kept in memory for one run where no secret service answers, and only for `main`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, withApp, pageOf, invoke } from './lib/desktop.mjs';

const sessionTests = resolve(import.meta.dirname, '../unit/session');
const withKeyring = [join(sessionTests, 'with_keyring.sh')];
const withoutSecretService = ['dbus-run-session', `--config-file=${join(sessionTests, 'no-services.conf')}`, '--'];
const ONLY_MAIN = { ok: false, error: 'Session token is only available to the main window' };

let display;
before(async () => {
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

async function mainPage(app) {
  return pageOf(app, 'main');
}

test('with a secret service the token outlives the run until it is cleared', async () => {
  const keyringHome = mkdtempSync(join(tmpdir(), 'quorvale-keyring-'));
  const options = { wrapper: withKeyring, env: { QUORVALE_KEYRING_HOME: keyringHome } };
  try {
    await withApp(binaries.silent, display.display, async (app) => {
      const main = await mainPage(app);
      assert.deepEqual(await invoke(main, 'read_auth_token'), { ok: true, value: null });
      assert.deepEqual(await invoke(main, 'store_auth_token', { token: 'tok-keyring' }), { ok: true, value: null });
      assert.deepEqual(await invoke(main, 'read_auth_token'), { ok: true, value: 'tok-keyring' });
      const splash = await pageOf(app, 'splashscreen');
      assert.deepEqual(await invoke(splash, 'read_auth_token'), ONLY_MAIN);
      assert.deepEqual(await invoke(splash, 'clear_auth_token'), ONLY_MAIN);
    }, options);
    await withApp(binaries.silent, display.display, async (app) => {
      const main = await mainPage(app);
      assert.deepEqual(await invoke(main, 'read_auth_token'), { ok: true, value: 'tok-keyring' }, 'read in the next run');
      assert.deepEqual(await invoke(main, 'clear_auth_token'), { ok: true, value: null });
      assert.deepEqual(await invoke(main, 'read_auth_token'), { ok: true, value: null });
    }, options);
    await withApp(binaries.silent, display.display, async (app) => {
      assert.deepEqual(await invoke(await mainPage(app), 'read_auth_token'), { ok: true, value: null }, 'gone for good');
    }, options);
  } finally {
    rmSync(keyringHome, { recursive: true, force: true });
  }
});

test('without a secret service the token lives in memory for the run only', async () => {
  const options = { wrapper: withoutSecretService };
  await withApp(binaries.silent, display.display, async (app) => {
    const main = await mainPage(app);
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: 'tok-memory' }), { ok: true, value: null });
    await main.reload();
    const reloaded = await mainPage(app);
    assert.deepEqual(await invoke(reloaded, 'read_auth_token'), { ok: true, value: 'tok-memory' }, 'a reload keeps it');
    assert.deepEqual(await invoke(reloaded, 'store_auth_token', { token: '' }), { ok: false, error: 'Invalid session token' });
  }, options);
  await withApp(binaries.silent, display.display, async (app) => {
    assert.deepEqual(await invoke(await mainPage(app), 'read_auth_token'), { ok: true, value: null }, 'the next run starts signed out');
  }, options);
});
