// The real web client in the real application: it checks the session against the fake service on
// the build's service origin, closes the splash by itself, shows its page in the main window with
// the native window chrome of a Linux shell, and breaks no rule of the content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, windowState, invoke, waitFor, sleep, screenshot } from './lib/desktop.mjs';
import { startFakeService, service } from '../../web/test/fake-service/desktop.mjs';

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

// Collects policy violations from the first script on, for every load of the page.
async function watchPolicy(page) {
  const console = [];
  page.on('console', (m) => {
    if (/content security policy/i.test(m.text())) console.push(m.text());
  });
  await page.evaluateOnNewDocument(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  return console;
}

async function shown(page) {
  // Which page the root mounted; a page that also names itself counts once.
  return page.evaluate(() => Array.from(document.querySelectorAll('[data-page], [data-screen]'))
    .map((e) => ({ e, name: e.dataset.page ?? e.dataset.screen }))
    .filter(({ e, name }) => !e.parentElement?.closest(`[data-page="${name}"]`))
    .map(({ name }) => name)
    .join('+'));
}

test('the splash closes by itself and main shows the web client, signed out and then signed in', async () => {
  const home = makeHome();
  // An unlocked keyring of the test's own: a session bus of its own would otherwise start one that
  // asks (through a prompt nobody can answer under Xvfb) to create a keyring, and the shell waits
  // for that answer.
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 15000 });
    await waitFor('main to be shown and focused', async () => {
      const s = await windowState(main);
      return s.visible && s.focused;
    });
    await waitFor('the landing page', async () => (await shown(main)) === 'LandingPage');
    const me = await fake.log({ path: '/api/me' });
    assert.ok(me.length >= 1, 'the session check reaches the service origin');
    assert.ok(me.every((e) => e.status === 401), JSON.stringify(me));

    const chrome = await main.evaluate(() => ({
      classes: document.documentElement.className,
      titleBar: document.querySelector('#titlebar-root')?.childElementCount ?? -1,
      tbH: getComputedStyle(document.documentElement).getPropertyValue('--tb-h').trim(),
      banner: document.querySelector('[role="dialog"]') !== null,
      font: document.fonts.check('16px Inter'),
    }));
    assert.match(chrome.classes, /is-desktop-shell/);
    assert.match(chrome.classes, /is-macos-desktop/);
    assert.deepEqual({ titleBar: chrome.titleBar, tbH: chrome.tbH, banner: chrome.banner }, { titleBar: 0, tbH: '0px', banner: false });

    // From here on every load of the page is watched for policy violations.
    const consoleViolations = await watchPolicy(main);
    await main.reload();
    await waitFor('the landing page again', async () => (await shown(main)) === 'LandingPage');
    await sleep(800);
    await main.evaluate(() => document.fonts.ready);
    screenshot(display.display, join(shots, 'webclient-signed-out.png'));
    assert.deepEqual(await main.evaluate(() => window.__violations), []);
    assert.deepEqual(consoleViolations, []);

    // A session kept by the shell is sent as the bearer token, so a reload lands in the app.
    const email = `desk-${Date.now()}@example.test`;
    await fake.seed({ users: [{ email, password: 'correct horse', nickname: 'deskuser' }] });
    const login = await fetch(`${service}/api/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'correct horse' }),
    }).then((r) => r.json());
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: login.token }), { ok: true, value: null });
    await main.reload();
    await waitFor('the signed-in app', async () => (await shown(main)).startsWith('AppLayout'));
    const bearer = (await fake.log({ path: '/api/me' })).filter((e) => e.headers.authorization === `Bearer ${login.token}`);
    assert.ok(bearer.length >= 1 && bearer.every((e) => e.status === 200), JSON.stringify(bearer));
    await sleep(500);
    screenshot(display.display, join(shots, 'webclient-signed-in.png'));
    assert.deepEqual(await main.evaluate(() => window.__violations), []);
    assert.deepEqual(consoleViolations, []);
  } finally {
    await app.stop();
    home.remove();
  }
});
