// Sharing into a real call from the real application: the member in the desktop application
// shares the test display, then the display with the computer's sound, then the phone mirrored
// to it over AirPlay (a recorded phone stands in for the network: see airplay_feed_main.cpp; the
// network leg of mirroring has its own test). A second member, the web client in Debian's
// Chromium in the same private network namespace, is where arrival is measured: the screen tile's
// decoded frames, their size and pixels, and the tones in the audio the page receives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { networkInterfaces } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor, screenshot, quietReceiver } from './lib/desktop.mjs';
import { startPulse } from './lib/pulse.mjs';
import { grab } from './lib/monitors.mjs';
import { startFakeService, service, seedStudio, PASSWORD } from '../../web/test/fake-service/desktop.mjs';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const skip = !loopbackOnly && 'calls run in a private network namespace with loopback alone (unshare -n)';
const web = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');
const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const APP = process.env.QUORVALE_SHARED_PHONE_APP;
const CLIENT_DIR = process.env.QUORVALE_WEB_DIST;
const DISPLAY = { width: 1920, height: 1080 };
// The display's background where no window covers it, found again in the frames the viewer gets.
const BACKDROP = [0xc0, 0x20, 0xc0];
// The call's own sound (the echo bot) and another program's sound differ in frequency.
const CALL_TONE = 440;
const OTHER_TONE = 1250;
const ENGINE_FLAGS = '--disable-gpu --use-fake-device-for-media-stream --allow-loopback-in-peer-connection';
const shared = {};




// Test-only probe, before the client's own scripts: every peer connection.
function probes() {
  window.__pcs = [];
  const Peer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Peer {
    constructor(config) {
      super(config);
      window.__pcs.push(this);
    }
  };
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
}

// Clicks the first enabled element matching the selector (and holding the text), once there.
async function click(page, selector, text) {
  await waitFor(`${text ?? selector}`, () => page.evaluate(([s, t]) => {
    const el = [...document.querySelectorAll(s)].find((e) => (t == null || e.textContent.includes(t)) && !e.disabled);
    el?.click();
    return Boolean(el);
  }, [selector, text]), { timeout: 30000 }).catch(async (e) => {
    const actions = await page.evaluate(() => [...document.querySelectorAll('[data-action], [data-region]')]
      .map((el) => el.getAttribute('data-action') ?? `region:${el.getAttribute('data-region')}`).join(' ')).catch(() => '');
    throw new Error(`${e.message}; on the page: ${actions}`);
  });
}

const joined = (page) => page.evaluate(() => document.querySelector('[data-region="voice-controls"]')?.getAttribute('data-state') === 'joined');

// The remote screen tile's picture as the viewer's page shows it: its size, frames decoded so
// far, and the colours at points given as fractions of the frame.
function screenTile(page, points = []) {
  return page.evaluate((at) => {
    const video = document.querySelector('[data-kind="screen"] video');
    if (!video || video.videoWidth === 0) return null;
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(video, 0, 0);
    const colours = at.map(([fx, fy]) => [...g.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data.slice(0, 3)]);
    return { width: video.videoWidth, height: video.videoHeight, frames: video.getVideoPlaybackQuality().totalVideoFrames, colours };
  }, points);
}

// Inbound video of the viewer's call connection: frames decoded and their size.
function inboundVideo(page) {
  return page.evaluate(async () => {
    const pc = window.__pcs.at(-1);
    const out = [];
    if (!pc) return out;
    (await pc.getStats()).forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video' && s.framesDecoded > 0) out.push({ frames: s.framesDecoded, width: s.frameWidth, height: s.frameHeight });
    });
    return out;
  });
}

// Every remote sound the viewer's call connection receives, one media line at a time: the level
// of each asked frequency above the line's median level, in dB, and the longest silence in the
// stretch analysed, in ms.
function remoteTones(page, frequencies) {
  return page.evaluate(async (wanted) => {
    const lines = window.__pcs.at(-1).getTransceivers()
      .filter((tr) => tr.receiver.track.kind === 'audio' && tr.receiver.track.readyState === 'live' && /recv/.test(tr.currentDirection ?? ''));
    const context = new AudioContext();
    await context.resume();
    const analysers = lines.map((tr) => {
      const analyser = context.createAnalyser();
      analyser.fftSize = 8192;
      analyser.smoothingTimeConstant = 0.5;
      context.createMediaStreamSource(new MediaStream([tr.receiver.track])).connect(analyser);
      return analyser;
    });
    await new Promise((r) => setTimeout(r, 800));
    const out = lines.map((tr, i) => {
      const bins = new Float32Array(analysers[i].frequencyBinCount);
      analysers[i].getFloatFrequencyData(bins);
      const sorted = [...bins].filter(Number.isFinite).sort((x, y) => x - y);
      const floor = sorted[Math.floor(sorted.length / 2)] ?? -200;
      const at = (hz) => {
        const centre = Math.round((hz * analysers[i].fftSize) / context.sampleRate);
        return Math.max(...bins.slice(centre - 2, centre + 3).map((v) => (Number.isFinite(v) ? v : -200))) - floor;
      };
      const wave = new Float32Array(analysers[i].fftSize);
      analysers[i].getFloatTimeDomainData(wave);
      let run = 0;
      let longest = 0;
      for (const v of wave) {
        run = Math.abs(v) < 1e-4 ? run + 1 : 0;
        longest = Math.max(longest, run);
      }
      return { mid: tr.mid, above: Object.fromEntries(wanted.map((hz) => [hz, Math.round(at(hz))])), silence: Math.round((longest * 1000) / context.sampleRate) };
    });
    await context.close();
    return out;
  }, frequencies);
}

// What the service last told a member its media lines carry: mid → "owner kind".
async function mediaLines(userId) {
  const frames = await shared.fake.gateway.frames({ userId });
  const last = frames.filter((f) => f.direction === 'out' && f.frame?.t === 'VOICE_TRACKS').at(-1);
  return Object.fromEntries((last?.frame.d.tracks ?? []).map((tr) => [tr.mid, `${tr.userId} ${tr.kind}`]));
}

const near = (actual, expected, tolerance) => actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance);

// The share chooser from the call bar, past its first step to the given source.
async function openChooser(main, source) {
  await click(main, '[data-action="voice-screen"]');
  await waitFor('the share chooser', () => main.evaluate(() => document.querySelector('[data-region="share-chooser"]') !== null));
  if (source === 'airplay') {
    await click(main, '[data-region="share-chooser"] [data-option="airplay"]');
    return;
  }
  if (await main.evaluate(() => document.querySelector('[data-region="share-chooser"]').getAttribute('data-step') === 'source')) {
    await click(main, '[data-region="share-chooser"] button', 'Computer screen');
  }
}

async function endShare(main, viewer) {
  await click(main, '[data-action="voice-screen"]');
  await waitFor('the share to end at the viewer', () => viewer.evaluate(() => document.querySelector('[data-kind="screen"]') === null), { timeout: 30000 });
}

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  shared.pulse = await startPulse();
  shared.fake = await startFakeService({ clientDir: CLIENT_DIR });
  Object.assign(shared, await seedStudio(shared.fake));

  shared.display = await startDisplay(DISPLAY);
  shared.home = makeHome();
  shared.app = await startApp(APP, {
    display: shared.display.display,
    home: shared.home,
    wrapper: withKeyring,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS, PULSE_SERVER: shared.pulse.server, ...quietReceiver },
  });
  // The viewer's browser plays nowhere near the private sound server: what the desktop captures
  // there is the application's and the other program's sound alone.
  shared.browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--allow-loopback-in-peer-connection'],
    env: { ...process.env, PULSE_SERVER: 'unix:/nonexistent' },
  });
});
after(async () => {
  await shared.browser?.close();
  await shared.app?.stop();
  shared.home?.remove();
  await shared.display?.stop();
  await shared.fake?.stop();
  await shared.pulse?.stop();
});

// Both members in the call, the echo bot playing the call's own tone; once for the file.
async function inCall() {
  if (shared.main) return shared;
  const { app, call, fake } = shared;
  const context = await shared.browser.newContext({ viewport: { width: 1400, height: 900 } });
  const answer = await context.request.post(`${service}/api/auth/login`, { data: { email: call.bob, password: PASSWORD } });
  assert.ok(answer.ok(), `the viewer signs in: ${answer.status()}`);
  const viewer = await context.newPage();
  await viewer.addInitScript(probes);
  await viewer.goto(`${service}/s/${call.handle}/c/${call.general}`);
  await waitFor('the viewer\'s signed-in shell', () => viewer.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });

  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  // No window manager here: the main window is made smaller than the display directly, so that
  // some of the display's background stays in sight.
  const x11 = (args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: shared.display.display }, encoding: 'utf8' });
  for (const id of x11(['search', '--onlyvisible', '--name', '']).split('\n').filter(Boolean)) {
    const { WIDTH, HEIGHT } = Object.fromEntries(x11(['getwindowgeometry', '--shell', id]).trim().split('\n').map((l) => l.split('=')));
    if (Number(WIDTH) * 2 > DISPLAY.width && Number(HEIGHT) * 2 > DISPLAY.height) {
      x11(['windowmove', id, '0', '0']);
      x11(['windowsize', id, String(DISPLAY.width - 320), String(DISPLAY.height - 180)]);
    }
  }
  execFileSync('xsetroot', ['-solid', `#${BACKDROP.map((v) => v.toString(16).padStart(2, '0')).join('')}`], { env: { ...process.env, DISPLAY: shared.display.display } });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: shared.ann.token }), { ok: true, value: null });
  await main.evaluateOnNewDocument(probes);
  await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
  await waitFor('the signed-in shell with its socket', () => main.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });

  await fake.voice.bot(call.lounge, CALL_TONE);
  const entry = `[data-region="channel-sidebar"] [data-channel="${call.lounge}"]`;
  // The member's own double-click: real input, so the application may play the call's sound.
  await main.waitForSelector(entry);
  await main.click(entry, { clickCount: 2 });
  await waitFor('the desktop member in the call', () => joined(main), { timeout: 30000 });
  await viewer.locator(entry).dblclick();
  await waitFor('the viewer in the call', () => joined(viewer), { timeout: 30000 });
  Object.assign(shared, { main, viewer });
  return shared;
}

test('a share of the display reaches the other member at the display\'s size, with its pixels', { skip }, async (t) => {
  const { main, viewer, display } = await inCall();
  await openChooser(main, 'screen');
  await click(main, '[data-region="share-chooser"] [data-option="no-sound"]');

  // Where the application's window does not cover the display, its background shows.
  screenshot(display.display, join(shots, 'share-call-display.png'), DISPLAY);
  const outside = grab(display.display, { x: 0, y: 0, ...DISPLAY });
  const corners = [[0.01, 0.02], [0.99, 0.98]].filter(([fx, fy]) => near(outside.at(Math.floor(fx * DISPLAY.width), Math.floor(fy * DISPLAY.height)), BACKDROP, 4));
  assert.ok(corners.length > 0, 'some of the display\'s background is uncovered');

  const tile = await waitFor('the screen at the viewer, whole, with the display\'s background', async () => {
    const seen = await screenTile(viewer, corners);
    return seen && seen.width === DISPLAY.width && seen.height === DISPLAY.height
      && seen.colours.every((c) => near(c, BACKDROP, 40)) && seen;
  }, { timeout: 60000 }).catch(async (e) => {
    await viewer.screenshot({ path: join(shots, 'share-call-viewer-screen.png') });
    throw new Error(`${e.message}; tile: ${JSON.stringify(await screenTile(viewer, corners))}`);
  });
  t.diagnostic(`the viewer's screen tile: ${tile.width}×${tile.height}, ${tile.frames} frames, background ${JSON.stringify(tile.colours)}`);
  const inbound = await waitFor('decoded frames in the viewer\'s statistics', async () => {
    const v = await inboundVideo(viewer);
    return v.length === 1 && v[0].frames > 5 && v;
  }, { timeout: 30000 });
  assert.deepEqual([inbound[0].width, inbound[0].height], [DISPLAY.width, DISPLAY.height]);
  // The picture moves on: the tile keeps decoding frames.
  await waitFor('more frames', async () => (await screenTile(viewer)).frames > tile.frames + 5, { timeout: 30000 });
  await viewer.screenshot({ path: join(shots, 'share-call-viewer-screen.png') });
  await endShare(main, viewer);
});

test('a share with the computer\'s sound carries another program\'s tone, not the call\'s own sound', { skip }, async (t) => {
  const { main, viewer, pulse } = await inCall();
  const other = pulse.playTone({ frequency: OTHER_TONE, amplitude: 0.5, seconds: 120 });
  try {
    // The application really plays the call's sound on the same sound server.
    await waitFor('the application playing on the sound server', () =>
      pulse.playbackStreams().some((s) => s.properties['application.process.binary'] !== 'pacat'), { timeout: 30000 })
      .catch((e) => { throw new Error(`${e.message}; ${JSON.stringify(pulse.playbackStreams().map((s) => s.properties['application.process.binary']))}`); });
    await openChooser(main, 'screen');
    await click(main, '[data-region="share-chooser"] [data-option="with-sound"]');
    await waitFor('the screen at the viewer', () => screenTile(viewer), { timeout: 60000 });

    // The sharer's screen sound is a media line of its own at the viewer; the bot's voice another.
    const lineOf = async (owner) => Object.entries(await mediaLines(shared.bob.user.id)).find(([, what]) => what === owner)?.[0];
    const screenLine = await waitFor('the screen\'s sound announced to the viewer', () => lineOf(`${shared.ann.user.id} screenaudio`), { timeout: 30000 });
    const botLine = await lineOf('echo-bot voice');
    const heard = await waitFor('the other program\'s tone in the screen\'s sound at the viewer', async () => {
      const lines = await remoteTones(viewer, [OTHER_TONE, CALL_TONE]);
      const screen = lines.find((l) => l.mid === screenLine);
      const bot = lines.find((l) => l.mid === botLine);
      return screen?.above[OTHER_TONE] > 30 && bot?.above[CALL_TONE] > 30 && { lines, screen, bot };
    }, { timeout: 60000 });
    t.diagnostic(`media lines at the viewer (dB above each one's median): ${JSON.stringify(heard.lines)}; screen sound on ${screenLine}, the bot on ${botLine}`);
    // The screen's sound keeps the tone and has no trace of the call's own, sampled over a few
    // seconds: the application's own playback is left out of the capture. On a loaded machine the
    // captured sound has holes: it reaches the page one block per acknowledgement, so a slow round
    // trip leaves silence between blocks, and some stretches are silent throughout. The tone has
    // to keep coming, in six stretches however long that takes.
    const samples = [];
    const sounding = [];
    await waitFor('the other program\'s tone to keep sounding in the screen\'s sound', async () => {
      const line = (await remoteTones(viewer, [OTHER_TONE, CALL_TONE])).find((l) => l.mid === screenLine);
      samples.push({ ...line.above, silence: line.silence });
      if (line.above[OTHER_TONE] > 30) sounding.push(line);
      return sounding.length >= 6;
    }, { timeout: 90000, interval: 0 }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(samples)}`); });
    t.diagnostic(`the screen's sound over time (dB above the median; the longest silence in ms): ${JSON.stringify(samples)}`);
    // A hole spreads the tone's energy over every frequency, the call tone's included: a stretch
    // that is mostly silence with a burst of the tone in it may show the call's frequency within
    // 20 dB of the tone without any call sound. So every stretch the tone fills throughout must be
    // free of the call's sound, and so must the usual stretch among all that sound.
    const margin = (line) => line.above[OTHER_TONE] - line.above[CALL_TONE];
    for (const line of sounding.filter((l) => l.silence <= 1)) assert.ok(margin(line) > 20, `no call sound in the computer's sound: ${JSON.stringify(samples)}`);
    const margins = sounding.map(margin).sort((a, b) => a - b);
    assert.ok(margins[Math.floor(margins.length / 2)] > 20, `no call sound in the computer's sound: ${JSON.stringify(samples)}`);
    await endShare(main, viewer);
  } finally {
    await other.stop();
    if (await main.evaluate(() => document.querySelector('[data-action="voice-screen"]')?.getAttribute('aria-pressed') === 'true')) await endShare(main, viewer);
  }
});

test('the AirPlay choice shares the phone\'s picture, and the stage shows its tile with drawing', { skip }, async (t) => {
  const { main, viewer, display } = await inCall();
  await openChooser(main, 'airplay');
  await click(main, 'button', 'Enable AirPlay receiver');
  await waitFor('the phone in the preview', () => main.evaluate(() =>
    (document.querySelector('[data-testid="native-airplay-preview"]')?.videoWidth ?? 0) > 0), { timeout: 30000 });
  await main.screenshot({ path: join(shots, 'share-call-airplay-preview.png') });
  await click(main, 'button', 'Share with participants');

  // The phone's colour bars (white, yellow, cyan, green, magenta, red, blue across the top).
  const bars = [[191, 191, 191], [191, 191, 0], [0, 191, 191], [0, 191, 0], [191, 0, 191], [191, 0, 0], [0, 0, 191]];
  const points = bars.map((_, i) => [(i + 0.5) / 7, 0.3]);
  const tile = await waitFor('the phone\'s bars at the viewer', async () => {
    const seen = await screenTile(viewer, points);
    return seen && seen.colours.every((c, i) => near(c, bars[i], 48)) && seen;
  }, { timeout: 60000 }).catch(async (e) => {
    await viewer.screenshot({ path: join(shots, 'share-call-viewer-airplay.png') });
    await main.screenshot({ path: join(shots, 'share-call-stage-airplay.png') });
    // What the sharer sends: a share that ended at once shows here as an ended track.
    const senders = await main.evaluate(() => window.__pcs.at(-1).getSenders().filter((x) => x.track).map((x) => `${x.track.kind}:${x.track.readyState}`));
    e.message += `; the sharer sends ${senders.join(' ')}; the viewer's media lines ${JSON.stringify(await mediaLines(shared.bob.user.id))}`;
    throw new Error(`${e.message}; tile: ${JSON.stringify(await screenTile(viewer, points))}`);
  });
  t.diagnostic(`the viewer's screen tile: ${tile.width}×${tile.height}, ${tile.frames} frames, bars ${JSON.stringify(tile.colours)}`);
  assert.equal(tile.width * 9, tile.height * 16, 'the phone\'s 16:9 picture');
  await waitFor('more frames', async () => (await screenTile(viewer)).frames > tile.frames + 5, { timeout: 30000 });
  await viewer.screenshot({ path: join(shots, 'share-call-viewer-airplay.png') });

  // The sharer's stage: the own tile with the phone's picture and its drawing toggle.
  const own = await waitFor('the own AirPlay tile on the stage', () => main.evaluate(() => {
    const video = document.querySelector('[data-region="media-stage"] [data-kind="screen"] video');
    const toggle = [...document.querySelectorAll('[data-region="media-stage"] [data-kind="screen"] button')].find((b) => b.textContent.includes('Draw on screen') || b.getAttribute('aria-label') === 'Draw on screen');
    return video && video.videoWidth > 0 && toggle && { width: video.videoWidth, height: video.videoHeight };
  }), { timeout: 30000 });
  t.diagnostic(`the sharer's own tile: ${own.width}×${own.height}`);
  await click(main, '[data-region="media-stage"] [data-kind="screen"] button', 'Draw on screen');
  await waitFor('drawing on the own tile', () => main.evaluate(() =>
    [...document.querySelectorAll('[data-region="media-stage"] [data-kind="screen"] button')].some((b) => b.textContent.includes('Stop annotating') && b.getAttribute('aria-pressed') === 'true')));
  await main.screenshot({ path: join(shots, 'share-call-stage-airplay.png') });
  screenshot(display.display, join(shots, 'share-call-display-airplay.png'), DISPLAY);
  await endShare(main, viewer);
});
