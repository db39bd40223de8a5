// A direct call into the real application: a member in Debian's Chromium calls the member signed
// in to the desktop application from their conversation. The application rings (the ringing tone
// found by an analyser on what the page plays), the member answers there, and both are in the
// call with sound flowing to the application; its share chooser says it shares the first monitor,
// and hanging up while sharing leaves the call for both; a direct message sounds the message cue.
// Calls gather every local address, so this runs in a private network namespace with loopback
// alone (the test command starts it in one).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { networkInterfaces } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startFakeService, service, seedStudio, PASSWORD } from '../../web/test/fake-service/desktop.mjs';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const skip = !loopbackOnly && 'calls run in a private network namespace with loopback alone (unshare -n)';
const web = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');
const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const CLIENT_DIR = process.env.QUORVALE_WEB_DIST;
const ENGINE_FLAGS = '--disable-gpu --use-fake-device-for-media-stream --allow-loopback-in-peer-connection';
const shared = {};

// Test-only probes, before the client's own scripts: every peer connection, and a tap on every
// audio context's output so the test hears the client's own sounds.
function probes() {
  window.__pcs = [];
  const Peer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Peer {
    constructor(config) {
      super(config);
      window.__pcs.push(this);
    }
  };
  window.__outputTaps = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const ctx = target.context;
      if (!ctx.__tap) {
        ctx.__tap = ctx.createAnalyser();
        ctx.__tap.fftSize = 4096;
        ctx.__tap.smoothingTimeConstant = 0;
        window.__outputTaps.push(ctx.__tap);
      }
      connect.call(this, ctx.__tap);
    }
    return connect.call(this, target, ...rest);
  };
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
}

// The tone frequencies (to 10 Hz) the page plays loudly over one ringing period.
function tonesPlayed(page) {
  return page.evaluate(async () => {
    const found = new Set();
    const end = performance.now() + 2600;
    while (performance.now() < end) {
      for (const tap of window.__outputTaps) {
        const bins = new Float32Array(tap.frequencyBinCount);
        tap.getFloatFrequencyData(bins);
        const hz = tap.context.sampleRate / tap.fftSize;
        for (let i = 2; i < bins.length - 1; i++) {
          if (bins[i] > -55 && bins[i] >= bins[i - 1] && bins[i] >= bins[i + 1]) found.add(Math.round((i * hz) / 10) * 10);
        }
      }
      await new Promise((r) => setTimeout(r, 40));
    }
    return [...found];
  });
}
const near = (tones, hz) => tones.some((f) => Math.abs(f - hz) <= 20);

// Audio bytes the page's current peer connection received.
function audioReceived(page) {
  return page.evaluate(async () => {
    const pc = window.__pcs.at(-1);
    let bytes = 0;
    if (pc) (await pc.getStats()).forEach((s) => { if (s.type === 'inbound-rtp' && s.kind === 'audio') bytes += s.bytesReceived ?? 0; });
    return bytes;
  });
}

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  shared.fake = await startFakeService({ clientDir: CLIENT_DIR });
  Object.assign(shared, await seedStudio(shared.fake));
  shared.display = await startDisplay();
  shared.home = makeHome();
  shared.app = await startApp(binaries.app, {
    display: shared.display.display,
    home: shared.home,
    wrapper: withKeyring,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS },
  });
  shared.browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--allow-loopback-in-peer-connection'],
  });
});
after(async () => {
  await shared.browser?.close();
  await shared.app?.stop();
  shared.home?.remove();
  await shared.display?.stop();
  await shared.fake?.stop();
});

test('a direct call from a browser member rings in the application and is answered there', { skip }, async (t) => {
  const { app, ann, bob } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
  await main.evaluateOnNewDocument(probes);
  await main.evaluate(() => location.assign('/'));
  await waitFor('the application\'s signed-in shell', () => main.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });
  // A first gesture in the application, as any member makes: it unlocks the client's sounds.
  await main.click('[data-region="main"]');

  const context = await shared.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const signedIn = await context.request.post(`${service}/api/auth/login`, { data: { email: shared.call.bob, password: PASSWORD } });
  assert.ok(signedIn.ok(), `the caller signs in: ${signedIn.status()}`);
  const caller = await context.newPage();
  await caller.addInitScript(probes);
  await caller.goto(`${service}/?dm=${encodeURIComponent(ann.user.id)}`);
  await waitFor('the caller in the conversation', () => caller.evaluate((id) =>
    document.querySelector('[data-region="main"]')?.getAttribute('data-dm') === id, ann.user.id), { timeout: 30000 });
  await caller.locator('[data-action="start-call"]').click();

  // The application shows the ringing call and plays the ringing tone.
  const card = `[data-region="incoming-call"][data-caller="${bob.user.id}"]`;
  await main.waitForSelector(card, { timeout: 30000 });
  const heard = await waitFor('the ringing tone in the application', async () => {
    const tones = await tonesPlayed(main);
    return near(tones, 800) && near(tones, 1000) && tones;
  }, { timeout: 30000 });
  t.diagnostic(`tones the application played: ${heard.sort((a, b) => a - b).join(', ')} Hz`);
  await main.screenshot({ path: join(shots, 'direct-call-ringing.png') });

  // Answered there: the conversation opens with the call, sound arrives, the caller sees the answer.
  await main.click(`${card} [data-action="answer"]`);
  await waitFor('the application in the call', () => main.evaluate((id) =>
    document.querySelector('[data-region="main"]')?.getAttribute('data-dm') === id
    && document.querySelector('[data-region="dm-call"]')?.getAttribute('data-state') === 'in-call', bob.user.id), { timeout: 30000 });
  await waitFor('the caller sees the call answered', () => caller.evaluate(() =>
    document.querySelector('[data-region="dm-call"]')?.getAttribute('data-state') === 'in-call'), { timeout: 30000 });
  const before = await waitFor('audio arriving in the application', async () => { const b = await audioReceived(main); return b > 0 && b; }, { timeout: 45000 });
  await waitFor('more audio', async () => (await audioReceived(main)) > before, { timeout: 20000 });
  const after = await tonesPlayed(main);
  assert.ok(!near(after, 800), `the ringing stops once answered: ${after.join(', ')}`);
  await main.screenshot({ path: join(shots, 'direct-call-answered.png') });

  // The share chooser says what the application shares: the first monitor, whole.
  await main.click('[data-action="dm-screen"]');
  await main.waitForSelector('[data-region="share-chooser"]', { timeout: 10000 });
  const chooser = await main.evaluate(() => document.querySelector('[data-region="share-chooser"]').textContent);
  assert.match(chooser, /Shares your first monitor, the whole screen as it is\./);
  assert.doesNotMatch(chooser, /browser tab/);
  await main.screenshot({ path: join(shots, 'direct-call-share-chooser.png') });

  // The member shares the screen; the caller gets it on the stage.
  await main.evaluate(() => [...document.querySelectorAll('[data-region="share-chooser"] button')].find((b) => b.textContent.includes('Computer screen'))?.click());
  await main.waitForSelector('[data-region="share-chooser"] [data-option="no-sound"]', { timeout: 10000 });
  await main.click('[data-region="share-chooser"] [data-option="no-sound"]');
  await waitFor('the shared screen on the caller\'s stage', () => caller.evaluate((id) =>
    document.querySelector(`[data-region="media-stage"] [data-tile="screen-${id}"]`) !== null, ann.user.id), { timeout: 45000 });
  await main.screenshot({ path: join(shots, 'direct-call-sharing.png') });

  // Hanging up while sharing leaves the call, in the application and for the caller.
  await main.click('[data-action="dm-leave"]');
  await waitFor('the application out of the call', () => main.evaluate(() =>
    document.querySelector('[data-region="dm-call"]')?.getAttribute('data-call') === 'none'), { timeout: 30000 });
  await waitFor('the call over for the caller', () => caller.evaluate(() =>
    document.querySelector('[data-region="dm-call"]')?.getAttribute('data-call') === 'none'), { timeout: 30000 });

  // Away from the conversation, a direct message from the caller sounds the message cue.
  await main.click('[data-region="server-rail"] [data-home]');
  await waitFor('the conversation closed', () => main.evaluate(() => !document.querySelector('[data-region="main"]')?.getAttribute('data-dm')), { timeout: 10000 });
  const cue = await waitFor('the message cue in the application', async () => {
    const heard = tonesPlayed(main);
    const sent = await context.request.post(`${service}/api/dm/${encodeURIComponent(ann.user.id)}/messages`, { data: { content: `ping ${Date.now()}` } });
    assert.ok(sent.ok(), `the caller writes: ${sent.status()}`);
    const tones = await heard;
    return near(tones, 880) && near(tones, 1180) && tones;
  }, { timeout: 30000 });
  t.diagnostic(`the message cue: ${cue.sort((a, b) => a - b).join(', ')} Hz`);
  await context.close();
});
