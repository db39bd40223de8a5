// The update dialog in the real application against a release server of our own on loopback
// (TLS with a certificate made here, releases signed by Debian's minisign with the test build's
// key): the offer, putting it off, the download with its progress, the install, the restart,
// and the refusal of a release whose signature does not hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { binaries, makeHome, pageOf, invoke, screenshot, sleep, startApp, startDisplay, waitFor, windowState } from './lib/desktop.mjs';
import { instancesOf, listenerOf, stopInstance } from './lib/instances.mjs';

const UPDATE_APP = process.env.QUORVALE_UPDATE_APP;
const SIGNING_KEY = process.env.QUORVALE_UPDATE_TEST_KEY;
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
// The address the update test build asks; see tests/CMakeLists.txt.
const UPDATE_PORT = 47801;
// The test builds' service address.
const SERVICE_PORT = 47800;
const MANIFEST = '/downloads/latest.json';
const MiB = 1_048_576;
const NOTES = 'Faster calls\nFewer surprises';
const INSTALLED = '#!/bin/sh\necho installed program\n';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let work;
let tls;
let display;
let server;
let service;

// A release file of `size` random bytes, signed; `served` is what the server hands out (with
// `tamper`, one bit differs from what was signed).
function release(version, { size = 3 * MiB, tamper = false } = {}) {
  const body = randomBytes(size);
  const file = join(work, `quorvale-${version}${tamper ? '-tampered' : ''}`);
  writeFileSync(file, body);
  execFileSync('minisign', ['-S', '-s', SIGNING_KEY, '-m', file, '-x', `${file}.minisig`, '-t', `quorvale ${version}`],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  const served = Buffer.from(body);
  if (tamper) served[size >> 1] ^= 0x01;
  return { version, body, served, signature: readFileSync(`${file}.minisig`).toString('base64') };
}

// The release server. A download sends its first half at once and the rest once the test opens
// the gate that `hold` put up, so the dialog can be looked at halfway.
function startUpdateServer() {
  const requests = [];
  const files = new Map();
  let manifest = null;
  let gate = null;
  const httpsServer = createServer(tls, (req, res) => {
    requests.push({ path: req.url, at: Date.now() });
    if (req.url === MANIFEST && manifest) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(manifest));
      return;
    }
    const file = files.get(req.url);
    if (!file) {
      res.writeHead(404);
      res.end();
      return;
    }
    // Without a length Node sends the body in chunks, and the updater learns no size up front.
    res.writeHead(200, file.announce ? { 'content-length': String(file.data.length) } : {});
    const half = file.data.length >> 1;
    const held = gate?.opened ?? Promise.resolve();
    res.write(file.data.subarray(0, half), () => { file.halfSent += 1; });
    held.then(() => res.end(file.data.subarray(half)));
  });
  return new Promise((resolve, reject) => {
    httpsServer.once('error', reject);
    httpsServer.listen(UPDATE_PORT, '127.0.0.1', () => resolve({
      offer(r, { announce = true } = {}) {
        const path = `/releases/${r.version}${announce ? '' : '-unsized'}`;
        files.set(path, { data: r.served, announce, halfSent: 0 });
        manifest = {
          version: r.version,
          notes: NOTES,
          pub_date: '2025-06-01T12:00:00Z',
          platforms: {
            'linux-x86_64': { url: `https://127.0.0.1:${UPDATE_PORT}${path}`, signature: r.signature, size: r.body.length },
          },
        };
        return path;
      },
      hold() {
        let open;
        gate = { opened: new Promise((r) => { open = r; }) };
        return () => {
          gate = null;
          open();
        };
      },
      asked: (path) => requests.filter((r) => r.path === path),
      halfSent: (path) => files.get(path)?.halfSent ?? 0,
      stop() {
        httpsServer.closeAllConnections();
        return new Promise((r) => httpsServer.close(r));
      },
    }));
  });
}

before(async () => {
  assert.ok(UPDATE_APP && SIGNING_KEY, 'QUORVALE_UPDATE_APP and QUORVALE_UPDATE_TEST_KEY come from CTest');
  work = mkdtempSync(join(tmpdir(), 'quorvale-update-'));
  mkdirSync(shots, { recursive: true });
  const key = join(work, 'server.key');
  const cert = join(work, 'server.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
  { stdio: 'ignore' });
  tls = { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
  server = await startUpdateServer();
  // A service that takes requests and never answers: the session check waits, so `main` stays
  // hidden until the reveal fallback, and no visibility change starts a check before the timed one.
  service = createHttpServer(() => undefined);
  await new Promise((resolve, reject) => {
    service.once('error', reject);
    service.listen(SERVICE_PORT, '127.0.0.1', resolve);
  });
  display = await startDisplay();
});

after(async () => {
  await display?.stop();
  await server?.stop();
  service?.closeAllConnections();
  await new Promise((r) => (service ? service.close(r) : r()));
  if (work) rmSync(work, { recursive: true, force: true });
});

// A home whose "installed program" is a file of its own, which an install replaces.
function installation() {
  const home = makeHome();
  const target = join(home.root, 'opt', 'quorvale');
  mkdirSync(dirname(target));
  writeFileSync(target, INSTALLED, { mode: 0o755 });
  return { home, target };
}

function launch(binary, { home, target }) {
  return startApp(binary, {
    display: display.display,
    home,
    env: { QUORVALE_UPDATE_CA_FILE: tls.certFile, QUORVALE_UPDATE_TARGET: target },
  });
}

// What the dialog shows, or null when it shows nothing.
function dialog(page) {
  return page.evaluate(() => {
    const el = document.querySelector('[data-update-phase]');
    if (!el) return null;
    return {
      phase: el.getAttribute('data-update-phase'),
      text: el.textContent,
      percent: el.querySelector('[data-update-percent]')?.textContent ?? null,
      sizes: el.querySelector('[data-update-sizes]')?.textContent ?? null,
      buttons: el.querySelectorAll('button').length,
    };
  });
}

const inPhase = (page, phase) => waitFor(`the dialog in phase ${phase}`, async () => {
  const d = await dialog(page);
  return d?.phase === phase && d;
}, { timeout: 30000 });

// A real click, through the engine's input, on the dialog's button for `action`.
async function press(page, action) {
  const button = await page.waitForSelector(`[data-update-action="${action}"]`, { timeout: 10000 });
  await button.click();
}

// The window's focus event, as the page receives it when the member comes back to the window.
const focusEvent = (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));

const shown = (page) => waitFor('the main window to be shown', async () => (await windowState(page)).visible, { timeout: 30000 });

test('a newer release is offered, put off for good, a newer one installs and the program restarts', async () => {
  const first = release('0.2.0');
  const second = release('0.3.0');
  server.offer(first);
  const install = installation();
  const app = await launch(UPDATE_APP, install);
  let restarted = null;
  try {
    const [original] = await waitFor('the application process', () => {
      const found = instancesOf(UPDATE_APP, install.home.dirs.run);
      return found.length === 1 && found;
    });
    const main = await pageOf(app, 'main');
    const offered = await inPhase(main, 'available');
    assert.match(offered.text, /Quorvale 0\.2\.0/);
    assert.ok(offered.text.includes(NOTES), 'the notes keep their line break');
    const started = await main.evaluate(() => performance.timeOrigin);
    const [check, ...more] = server.asked(MANIFEST);
    assert.equal(more.length, 0);
    assert.ok(check.at - started >= 3500 - 1, `the first check came ${check.at - started} ms after the page began`);
    await shown(main);
    screenshot(display.display, join(shots, 'update-available.png'));

    await press(main, 'decline');
    await waitFor('the dialog to close', async () => (await dialog(main)) === null);
    await focusEvent(main);
    await waitFor('the check on focus', () => server.asked(MANIFEST).length === 2);

    // Checks run one at a time: once 0.3.0 is offered, the check that found 0.2.0 again has ended
    // without offering it. A trigger while a check runs is dropped, so the focus comes again.
    server.offer(second);
    const newer = await waitFor('0.3.0 to be offered', async () => {
      const d = await dialog(main);
      if (d) return d;
      await focusEvent(main);
      return null;
    }, { timeout: 30000, interval: 500 });
    assert.equal(newer.phase, 'available');
    assert.match(newer.text, /Quorvale 0\.3\.0/);

    const open = server.hold();
    await press(main, 'accept');
    const halfway = await waitFor('half the download', async () => {
      const d = await dialog(main);
      return d?.phase === 'downloading' && d.percent === '50%' && d;
    }, { timeout: 30000 });
    assert.match(halfway.sizes, /1\.5 \/ 3\.0 MB$/);
    assert.equal(halfway.buttons, 0, 'the download cannot be dismissed');
    screenshot(display.display, join(shots, 'update-downloading.png'));
    assert.equal(readFileSync(install.target, 'utf8'), INSTALLED);

    open();
    assert.deepEqual(await app.exited, { code: 0, signal: null }, 'the restart ends this process');
    assert.equal(sha256(readFileSync(install.target)), sha256(second.body), 'the installed program is the signed release');
    assert.equal(readdirSync(dirname(install.target)).join(), 'quorvale', 'nothing staged is left beside it');

    [restarted] = await waitFor('the restarted instance', () => {
      const found = instancesOf(UPDATE_APP, install.home.dirs.run);
      return found.length === 1 && found;
    });
    assert.notEqual(restarted, original);
    const browser = await waitFor('the restarted instance on the debugging port',
      () => puppeteer.connect({ browserURL: `http://127.0.0.1:${app.port}`, defaultViewport: null }), { timeout: 30000 });
    try {
      const again = await pageOf({ browser }, 'main');
      assert.equal(await again.evaluate(() => window.__QUORVALE_IPC__.label), 'main');
      assert.equal(listenerOf(app.port), restarted, 'the new process answers the debugging port');
    } finally {
      browser.disconnect();
    }
  } finally {
    await app.stop();
    if (restarted) await stopInstance(restarted);
    install.home.remove();
  }
});

test('a download of unknown length shows 0% until it ends; a bad signature ends in the error view and changes nothing', async () => {
  const tampered = release('0.2.0', { tamper: true });
  const path = server.offer(tampered, { announce: false });
  const install = installation();
  const app = await launch(UPDATE_APP, install);
  try {
    const main = await pageOf(app, 'main');
    await inPhase(main, 'available');
    await shown(main);

    const open = server.hold();
    await press(main, 'accept');
    await inPhase(main, 'downloading');
    await waitFor('the first half to be sent', () => server.halfSent(path) === 1);
    // Whatever of the first half has arrived, the percent has nothing to be a share of.
    for (let i = 0; i < 10; i += 1) {
      const d = await dialog(main);
      assert.equal(d.phase, 'downloading');
      assert.equal(d.percent, '0%');
      assert.equal(d.sizes, null);
      await sleep(100);
    }
    open();

    const failed = await inPhase(main, 'error');
    assert.match(failed.text, /does not match its signature/);
    screenshot(display.display, join(shots, 'update-error.png'));
    assert.equal(readFileSync(install.target, 'utf8'), INSTALLED, 'the installed program is byte-identical');
    assert.equal(readdirSync(dirname(install.target)).join(), 'quorvale', 'nothing staged is left beside it');

    // Retry downloads afresh and fails the same way; Close puts the release off.
    await press(main, 'accept');
    await waitFor('the second download', () => server.asked(path).length === 2);
    await inPhase(main, 'error');
    await press(main, 'decline');
    await waitFor('the dialog to close', async () => (await dialog(main)) === null);
    assert.equal(readFileSync(install.target, 'utf8'), INSTALLED);
  } finally {
    await app.stop();
    install.home.remove();
  }
});

test('a build without an update key never looks for updates', async () => {
  server.offer(release('0.2.0'));
  const install = installation();
  const asked = server.asked(MANIFEST).length;
  const app = await launch(binaries.app, install);
  try {
    const main = await pageOf(app, 'main');
    const answer = await invoke(main, 'plugin:updater|check');
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^Updates are disabled/);
    // Past the moment of the first timed check, on the page's own clock.
    await waitFor('the first check to be due', () => main.evaluate(() => performance.now() > 8000), { timeout: 30000 });
    assert.equal(await dialog(main), null);
    assert.equal(server.asked(MANIFEST).length, asked, 'nothing was fetched');
  } finally {
    await app.stop();
    install.home.remove();
  }
});
