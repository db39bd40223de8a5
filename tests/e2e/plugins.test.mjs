// The notification, link-opener and process plugins of the real application, against stand-ins
// that record what reaches them: a notification server on the application's own session bus and
// a link handler registered as the default for web, mail and phone addresses in a private home.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect as connectSocket } from 'node:net';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { binaries, startDisplay, makeHome, startApp, pageOf, invoke, waitFor } from './lib/desktop.mjs';
import * as desktop from './lib/desktop.mjs';
import { instancesOf, stopInstance } from './lib/instances.mjs';
import { notificationServer } from './lib/notification_server.mjs';

const LINK_SCHEMES = ['http', 'https', 'mailto', 'tel'];

// A home whose default handler for the four schemes appends the address it is given to a file.
function homeWithStandIns() {
  const home = makeHome();
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  const notifications = notificationServer(home.root);
  const links = join(home.root, 'links.txt');
  writeFileSync(join(bin, 'record-link'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${links}'\n`);
  chmodSync(join(bin, 'record-link'), 0o755);

  const applications = join(home.dirs.data, 'applications');
  mkdirSync(applications);
  writeFileSync(join(applications, 'quorvale-test-links.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Link recorder', 'NoDisplay=true',
    `Exec=${join(bin, 'record-link')} %u`,
    `MimeType=${LINK_SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}`, '',
  ].join('\n'));
  writeFileSync(join(home.dirs.config, 'mimeapps.list'), [
    '[Default Applications]', ...LINK_SCHEMES.map((s) => `x-scheme-handler/${s}=quorvale-test-links.desktop`), '',
  ].join('\n'));

  const lines = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
  return {
    home,
    withNotificationServer: notifications.wrapper,
    notifications: notifications.notifications,
    links: () => lines(links),
  };
}

// The handler is found through the XDG directories alone, whatever desktop the tests run in.
const env = { XDG_CURRENT_DESKTOP: '', BROWSER: '' };

// The page targets of the application, read without attaching a debugger to anything.
async function pageTargets(app) {
  const res = await fetch(`http://127.0.0.1:${app.port}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page');
}

// An HTTP server on loopback that records the paths asked of it.
async function withLoopbackServer(fn) {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.end('<!doctype html><title>away</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await fn({ origin: `http://127.0.0.1:${server.address().port}`, requests });
  } finally {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
}

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

async function withApp(options, fn) {
  const stand = homeWithStandIns();
  await desktop.withApp(binaries.silent, display.display, (app) => fn(app, stand), { home: stand.home, env, ...options(stand) });
}

test('a notification from the page reaches the session notification server', async () => {
  await withApp((s) => ({ wrapper: s.withNotificationServer }), async (app, stand) => {
    const main = await pageOf(app, 'main');
    assert.deepEqual(await invoke(main, 'plugin:notification|is_permission_granted'), { ok: true, value: true });
    assert.deepEqual(await invoke(main, 'plugin:notification|request_permission'), { ok: true, value: 'granted' });

    const options = {
      title: 'Ada Lovelace', body: 'Shall we compute?', group: 'dm:7', autoCancel: true,
      extra: { url: '/dm/7', type: 'dm', tag: 'dm:7', data: { messageId: 'm1' } },
    };
    // The answer is the server's id of the shown notification.
    assert.deepEqual(await invoke(main, 'plugin:notification|notify', { options }), { ok: true, value: 1 });
    const [shown, ...more] = stand.notifications();
    assert.equal(more.length, 0);
    assert.equal(shown.app_name, 'Quorvale');
    assert.equal(shown.summary, 'Ada Lovelace');
    assert.equal(shown.body, 'Shall we compute?');
    assert.ok(shown.actions.includes('default'), 'a click on the notification must come back as an action');
    assert.equal(shown.hints['desktop-entry'], 'app.quorvale.desktop');
    assert.equal(shown.app_icon, 'app.quorvale.desktop', 'the application\'s own icon');

    // What the page chooses is bounded: an icon naming a file of the computer is not passed on,
    // and a title of 10 MB shows its first 256 characters.
    const huge = { ...options, title: 'A'.repeat(10 * 1024 * 1024), icon: '/etc/shadow' };
    assert.deepEqual(await invoke(main, 'plugin:notification|notify', { options: huge }), { ok: true, value: 2 });
    const bounded = stand.notifications()[1];
    assert.equal(bounded.app_icon, 'app.quorvale.desktop');
    assert.equal(bounded.summary, `${'A'.repeat(255)}\u2026`);
    assert.equal(bounded.body, options.body);

    const refused = await invoke(main, 'plugin:notification|notify', { options: { body: 'no title' } });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /title/);
    assert.equal(stand.notifications().length, 2);

    // A click comes back to the page as an event, with what the page attached.
    await main.evaluate(() => {
      const ipc = window.__QUORVALE_IPC__;
      window.__actions = [];
      return ipc.invoke('plugin:event|listen', { event: 'notification://action', handler: ipc.channel((m) => window.__actions.push(m.payload)) });
    });
    const clicked = { ...options, title: '[click] Ada Lovelace' };
    assert.deepEqual(await invoke(main, 'plugin:notification|notify', { options: clicked }), { ok: true, value: 3 });
    const [action] = await waitFor('the click to come back', async () => {
      const actions = await main.evaluate(() => window.__actions);
      return actions.length ? actions : null;
    });
    assert.equal(action.actionId, 'default');
    assert.deepEqual(action.notification.extra, options.extra);
  });
});

test('links go to the system handler for the four schemes only, and never into a window', async () => {
  await withApp(() => ({}), async (app, stand) => {
    const main = await pageOf(app, 'main');

    // No notification server on this bus.
    assert.deepEqual(await invoke(main, 'plugin:notification|is_permission_granted'), { ok: true, value: false });
    assert.deepEqual(await invoke(main, 'plugin:notification|request_permission'), { ok: true, value: 'denied' });
    assert.equal((await invoke(main, 'plugin:notification|notify', { options: { title: 'x' } })).ok, false);

    const opened = [];
    const expectOpened = async (address) => {
      opened.push(address);
      await waitFor(`${address} to reach the handler`, () => stand.links().length === opened.length);
      assert.deepEqual(stand.links(), opened);
    };

    // Only a click or key press of the user opens an address outside the application.
    const gesture = () => main.mouse.click(5, 5);
    for (const address of ['https://127.0.0.1:9/docs?page=2', 'mailto:someone@example.com', 'tel:+15550100']) {
      await gesture();
      assert.deepEqual(await invoke(main, 'plugin:shell|open', { path: address }), { ok: true, value: null });
      await expectOpened(address);
    }

    for (const address of ['file:///etc/passwd', 'javascript:alert(1)', 'docs/page.html', '/etc/passwd', 'ftp://127.0.0.1/x', '']) {
      const answer = await invoke(main, 'plugin:shell|open', { path: address });
      assert.equal(answer.ok, false, `${address} must be refused`);
      assert.match(answer.error, /^refused to open/, address);
    }
    const chosen = await invoke(main, 'plugin:shell|open', { path: 'https://127.0.0.1:9/', with: '/bin/sh' });
    assert.equal(chosen.ok, false);
    assert.deepEqual(stand.links(), opened, 'nothing refused may reach the handler');

    // A click on a target="_blank" link is handed over by the page script.
    await main.evaluate(() => {
      const a = Object.assign(document.createElement('a'), { id: 'clicked', href: 'https://127.0.0.1:9/clicked', target: '_blank', textContent: 'x' });
      a.style.cssText = 'position:fixed;left:40px;top:40px;width:40px;height:40px;display:block';
      document.body.append(a);
    });
    await main.mouse.click(60, 60);
    await expectOpened('https://127.0.0.1:9/clicked');

    // The page itself does not take the window away from the application's pages; a server of
    // ours would see the request if the window went there.
    const pages = (await pageTargets(app)).length;
    await withLoopbackServer(async (server) => {
      await main.evaluate((away) => { window.location.href = away; }, `${server.origin}/away`);
      // Decided before a later call of the page has gone all the way to the handler.
      await gesture();
      assert.deepEqual(await invoke(main, 'plugin:shell|open', { path: 'mailto:after@example.com' }), { ok: true, value: null });
      await expectOpened('mailto:after@example.com');
      assert.deepEqual(server.requests, []);
    });
    assert.match(main.url(), /^quorvale:\/\/localhost\/index\.html/);
    assert.equal(await main.evaluate(() => window.__QUORVALE_IPC__?.label), 'main');
    // The splash may have gone meanwhile (the 12 s fallback); no window may have come.
    assert.ok((await pageTargets(app)).length <= pages);

    // window.open of an external address, right after a click, goes to the handler, not into a
    // new window. An attached debugger keeps a page that opens a window waiting for the new one,
    // which never comes here, so the page does it on its own once the debugger has gone.
    await main.evaluate(() => {
      document.addEventListener('click', () => { setTimeout(() => window.open('https://127.0.0.1:9/popup'), 1000); }, { once: true });
    });
    await gesture();
    app.browser.disconnect();
    await expectOpened('https://127.0.0.1:9/popup');
    // The splash may have gone meanwhile (the 12 s fallback); no window may have come.
    assert.ok((await pageTargets(app)).length <= pages);
  });
});

test('exit ends the application with the code asked for', async () => {
  await withApp(() => ({}), async (app) => {
    const main = await pageOf(app, 'main');
    const bad = await invoke(main, 'plugin:process|exit', { code: '7' });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `code`/);
    // The page goes with the process, so its call is not waited for.
    await main.evaluate(() => {
      setTimeout(() => window.__QUORVALE_IPC__.invoke('plugin:process|exit', { code: 7 }), 50);
    });
    assert.deepEqual(await app.exited, { code: 7, signal: null });
  });
});

function askInstance(socketPath) {
  return new Promise((resolve, reject) => {
    const socket = connectSocket(socketPath, () => socket.write('reveal\n'));
    let answer = '';
    socket.on('data', (d) => { answer += d; });
    socket.on('end', () => resolve(answer));
    socket.on('error', reject);
  });
}

test('restart starts the program again as the running instance, with its stored data', async () => {
  await withApp(() => ({}), async (app, stand) => {
    const main = await pageOf(app, 'main');
    await main.evaluate(() => localStorage.setItem('kept', 'across the restart'));
    await main.evaluate(() => { setTimeout(() => window.__QUORVALE_IPC__.invoke('plugin:process|restart'), 50); });
    assert.deepEqual(await app.exited, { code: 0, signal: null });

    const run = stand.home.dirs.run;
    const [pid] = await waitFor('the new instance', () => {
      const found = instancesOf(binaries.silent, run);
      return found.length === 1 && found;
    });
    try {
      // It did not hand over to the old instance and end: it is the instance now.
      const socket = join(run, 'app.quorvale.desktop.instance');
      assert.equal(await waitFor('the new instance to answer', () => askInstance(socket).catch(() => false)), 'ok\n');

      const browser = await waitFor('the new instance\'s debugging endpoint',
        () => puppeteer.connect({ browserURL: `http://127.0.0.1:${app.port}`, defaultViewport: null }));
      try {
        const again = await pageOf({ browser }, 'main');
        assert.equal(await again.evaluate(() => localStorage.getItem('kept')), 'across the restart');
      } finally {
        browser.disconnect();
      }
    } finally {
      await stopInstance(pid);
    }
  });
});
