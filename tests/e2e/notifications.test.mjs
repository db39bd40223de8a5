// Desktop notifications of the real application, seen on a stand-in notification server on its
// session bus. Ann is signed in to the application, Bob writes through the service. While the
// window is in front and the channel open, a mention there notifies nobody and one elsewhere is an
// in-app banner; with the window minimised (behind a window manager) a mention notifies, a mention
// in a channel Ann muted from the channel list does not, and a direct message does: clicking it
// brings the window back on that conversation with the message lit up. Without a notification
// server the shell says nothing was shown, and a mention while away is the application's toast.
// The service's port is fixed, so this runs in a private network namespace (the test command
// starts it in one).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor, windowState } from './lib/desktop.mjs';
import { startWindowManager } from './lib/desktop_tools.mjs';
import { notificationServer } from './lib/notification_server.mjs';
import { startFakeService, api, seedStudio } from '../../web/test/fake-service/desktop.mjs';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const skip = !loopbackOnly && 'the service\'s fixed port is taken only inside a private network namespace (unshare -n)';
const withKeyring = join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh');
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const shared = {};

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  shared.fake = await startFakeService();
  Object.assign(shared, await seedStudio(shared.fake));
  const [server] = await api(shared.ann.token, 'GET', '/servers');
  for (const name of ['random', 'quiet']) {
    const channel = await api(shared.ann.token, 'POST', `/servers/${server.id}/channels`, { name, type: 'text' });
    shared[name] = channel.id;
  }
  shared.nick = (await api(shared.ann.token, 'GET', '/me')).nickname;
  shared.display = await startDisplay();
  shared.wm = await startWindowManager(shared.display.display);
  shared.home = makeHome();
  shared.stand = notificationServer(shared.home.root);
  shared.app = await startApp(binaries.app, {
    display: shared.display.display,
    home: shared.home,
    wrapper: [...shared.stand.wrapper, withKeyring],
  });
});
after(async () => {
  await shared.app?.stop();
  shared.home?.remove();
  await shared.wm?.stop();
  await shared.display?.stop();
  await shared.fake?.stop();
});

const mention = (channelId, words) => api(shared.bob.token, 'POST', `/channels/${channelId}/messages`, { content: `@${shared.nick} ${words}` });

test('the application notifies what the member is not looking at, and leaves out what they muted', { skip }, async (t) => {
  const { app, ann, bob, call, stand } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 30000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
  await main.evaluateOnNewDocument(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
  await waitFor('the signed-in shell on general', () => main.evaluate((id) =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'
    && document.querySelector('[data-region="main"]')?.getAttribute('data-channel') === id
    && document.querySelector('[data-region="timeline"]')?.getAttribute('data-opened'), call.general), { timeout: 30000 });
  // In front for the window system and for the page alike: the window manager has taken the
  // window on, so what follows (a minimise among it) is the manager's to carry out.
  await waitFor('main in front', async () =>
    (await invoke(main, 'plugin:window|is_focused')).value === true && (await windowState(main)).focused, { timeout: 30000 });

  // Ann mutes "quiet" from the channel list; the application says so once the service holds it.
  await main.click(`[data-region="channel-sidebar"] [data-channel="${shared.quiet}"] + [data-action="toggle-channel-mute"]`);
  await waitFor('"Notifications muted"', () => main.evaluate(() =>
    [...document.querySelectorAll('[data-kind="toast"]')].some((c) => c.textContent.includes('Notifications muted'))));
  assert.deepEqual((await api(ann.token, 'GET', '/notifications/channels/muted')).channelIds, [shared.quiet]);

  // In front, on general: a mention there is seen already; one in random is an in-app banner.
  await mention(call.general, 'right here');
  await mention(shared.random, 'over there');
  await waitFor('the in-app banner of the mention in random', () => main.evaluate(() =>
    [...document.querySelectorAll('[data-kind="notification"]')].some((c) => c.textContent.includes('mentioned you'))));
  assert.deepEqual(stand.notifications(), [], 'nothing reaches the desktop while the member looks at the app');

  // Minimised: the muted channel stays quiet, random notifies on the desktop.
  assert.deepEqual(await invoke(main, 'plugin:window|minimize'), { ok: true, value: null });
  await waitFor('main minimised and unfocused', async () => {
    const minimised = (await invoke(main, 'plugin:window|is_minimized')).value;
    const focused = (await invoke(main, 'plugin:window|is_focused')).value;
    // Thrown, so that a timeout tells which of the two the window system never reported.
    if (minimised !== true || focused !== false) throw new Error(`minimised ${minimised}, focused ${focused}`);
    return true;
  });
  await mention(shared.quiet, 'in the muted channel');
  await mention(shared.random, 'while away');
  const [shown] = await waitFor('a desktop notification', () => stand.notifications().length > 0 && stand.notifications(), { timeout: 30000 });
  t.diagnostic(`shown: ${shown.summary} | ${shown.body}`);
  assert.match(shown.summary, /mentioned you in Studio/);
  assert.match(shown.body, /while away/);
  assert.equal(shown.hints['desktop-entry'], 'app.quorvale.desktop');

  // A direct message while minimised: the notification's click opens the conversation at it.
  const sent = await api(bob.token, 'POST', `/dm/${encodeURIComponent(ann.user.id)}/messages`, { content: `ping ${Date.now()}` });
  const dm = await waitFor('the direct message\'s notification', () => stand.notifications().find((n) => /New message from/.test(n.summary)), { timeout: 30000 });
  assert.equal(stand.notifications().filter((n) => /in the muted channel/.test(n.body)).length, 0, 'the muted channel notified nobody');
  stand.click(dm.id);
  await waitFor('main back in front', async () =>
    (await invoke(main, 'plugin:window|is_minimized')).value === false && (await invoke(main, 'plugin:window|is_focused')).value === true, { timeout: 20000 });
  await waitFor('the conversation open at the message, lit up', () => main.evaluate((who, id) =>
    document.querySelector('[data-region="main"]')?.getAttribute('data-dm') === who
    && document.querySelector(`[data-message-id="${id}"]`)?.getAttribute('data-highlighted') === 'true', bob.user.id, sent.id), { timeout: 20000 });
  await main.screenshot({ path: join(shots, 'notification-opened-conversation.png') });
});

test('with no notification server on the desktop, a mention while away is the application\'s toast', { skip }, async () => {
  const { ann, call } = shared;
  const home = makeHome();
  // The session bus has no notification server: the shell says nothing was shown.
  const app = await startApp(binaries.app, { display: shared.display.display, home, wrapper: [withKeyring] });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 30000 });
    assert.deepEqual(await invoke(main, 'plugin:notification|is_permission_granted'), { ok: true, value: false });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluateOnNewDocument(() => localStorage.setItem('quorvale:lang', 'en'));
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
    await waitFor('the signed-in shell', () => main.evaluate(() =>
      document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'
      && document.querySelector('[data-region="timeline"]')?.getAttribute('data-opened')), { timeout: 30000 });
    assert.deepEqual(await invoke(main, 'plugin:window|minimize'), { ok: true, value: null });
    await waitFor('main minimised and unfocused', async () =>
      (await invoke(main, 'plugin:window|is_minimized')).value === true && (await invoke(main, 'plugin:window|is_focused')).value === false);
    // A toast lives about three seconds, and a minimised page on a loaded machine answers slowly:
    // the page notes every toast it shows, so one shown between two looks is not missed.
    await main.evaluate(() => {
      const seen = (window.__toastsSeen = []);
      const note = () => {
        for (const c of document.querySelectorAll('[data-kind="toast"]')) if (!seen.includes(c.textContent)) seen.push(c.textContent);
      };
      new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await mention(shared.random, 'is anyone there');
    await waitFor('the mention\'s toast', () => main.evaluate(() =>
      window.__toastsSeen.some((text) => /mentioned you in Studio/.test(text))), { timeout: 30000 });
  } finally {
    await app.stop();
    home.remove();
  }
});
