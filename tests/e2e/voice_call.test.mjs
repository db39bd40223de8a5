// A call in the real application: a member signed in to the desktop web client joins a voice
// channel of the fake service, whose werift media server also carries the echo bot's 440 Hz tone.
// Heard is measured, not assumed: the page's inbound audio bytes grow, an analyser finds the tone
// in what the client plays, and the member's own (fake) microphone reaches the media server.
// Calls gather every local address, so this runs in a private network namespace with loopback
// alone (the test command starts it in one); it says so and stops anywhere else.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor, screenshot } from './lib/desktop.mjs';
import { startFakeService, service, api } from '../../web/test/fake-service/desktop.mjs';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const PASSWORD = 'correct horse';
// Fake camera and microphone; the shell itself answers the capture prompt. Loopback candidates
// are what the media server offers here.
const ENGINE_FLAGS = '--disable-gpu --use-fake-device-for-media-stream --allow-loopback-in-peer-connection';
const TONE = 440;
const shared = {};

// Test-only probes, before the client's own scripts: every peer connection and audio element the
// client makes.
function probes() {
  window.__pcs = [];
  window.__audios = [];
  const Peer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Peer {
    constructor(config) {
      super(config);
      window.__pcs.push(this);
    }
  };
  const Element = window.Audio;
  window.Audio = function Audio(src) {
    const element = new Element(src);
    window.__audios.push(element);
    return element;
  };
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
}

// Audio bytes of the page's current peer connection, received and sent.
function rtpBytes(page) {
  return page.evaluate(async () => {
    const pc = window.__pcs.at(-1);
    const bytes = { received: 0, sent: 0 };
    if (!pc) return bytes;
    (await pc.getStats()).forEach((s) => {
      if (s.kind !== 'audio') return;
      if (s.type === 'inbound-rtp') bytes.received += s.bytesReceived ?? 0;
      if (s.type === 'outbound-rtp') bytes.sent += s.bytesSent ?? 0;
    });
    return bytes;
  });
}

// The loudest frequency in what the client plays through its call output, and its level.
function heard(page) {
  return page.evaluate(async () => {
    const output = [...window.__audios].reverse().find((a) => a.dataset.callOutput === 'true' && a.srcObject instanceof MediaStream);
    if (!output) return { peakHz: 0, level: 0 };
    const context = new AudioContext();
    await context.resume();
    const analyser = context.createAnalyser();
    analyser.fftSize = 4096;
    context.createMediaStreamSource(output.srcObject).connect(analyser);
    await new Promise((r) => setTimeout(r, 600));
    const bins = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(bins);
    let peak = 1;
    for (let i = 1; i < bins.length; i++) if (bins[i] > bins[peak]) peak = i;
    const levels = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(levels);
    await context.close();
    return { peakHz: (peak * context.sampleRate) / analyser.fftSize, level: Math.max(...levels) };
  });
}

before(async () => {
  if (!loopbackOnly) return;
  mkdirSync(shots, { recursive: true });
  shared.fake = await startFakeService();
  const tag = Date.now().toString(36);
  const email = `caller-${tag}@example.test`;
  const seeded = await shared.fake.seed({
    users: [{ email, password: PASSWORD, nickname: `caller_${tag}` }],
    servers: [{ name: 'Studio', ownerEmail: email, username: `studio_${tag}`, channels: [{ name: 'general' }, { name: 'Lounge', type: 'voice' }] }],
  });
  const login = await fetch(`${service}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  }).then((r) => r.json());
  const server = await api(login.token, 'GET', `/servers/${seeded.servers.Studio}`);
  const channel = (name) => server.channels.find((c) => c.name === name).id;
  shared.call = { token: login.token, userId: login.user.id, handle: `studio_${tag}`, general: channel('general'), lounge: channel('Lounge') };
  shared.display = await startDisplay();
  shared.home = makeHome();
  shared.app = await startApp(binaries.app, {
    display: shared.display.display,
    home: shared.home,
    wrapper: withKeyring,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS },
  });
});
after(async () => {
  await shared.app?.stop();
  shared.home?.remove();
  await shared.display?.stop();
  await shared.fake?.stop();
});

test('a member in the desktop application joins the call and hears the bot through the media server', async (t) => {
  assert.ok(loopbackOnly, 'calls must run in a private network namespace with loopback alone (unshare -n)');
  const { app, display, fake, call } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: call.token }), { ok: true, value: null });
  await main.evaluateOnNewDocument(probes);
  await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
  await waitFor('the signed-in shell with its socket', () => main.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });

  await fake.voice.bot(call.lounge, TONE);
  // Joining is the member's own double-click: real input, as a user gesture lets sound play.
  const entry = `[data-region="channel-sidebar"] [data-channel="${call.lounge}"]`;
  await main.waitForSelector(entry);
  await main.click(entry, { clickCount: 2 });
  await waitFor('the call to be joined', () => main.evaluate(() =>
    document.querySelector('[data-region="voice-controls"]')?.getAttribute('data-state') === 'joined'), { timeout: 30000 });

  // Sound arrives from the media server and keeps arriving, and the member's microphone is sent.
  const first = await waitFor('inbound audio', async () => {
    const b = await rtpBytes(main);
    return b.received > 0 && b.sent > 0 && b;
  }, { timeout: 30000 });
  await waitFor('inbound audio to keep growing', async () => {
    const b = await rtpBytes(main);
    return b.received > first.received + 2000 && b.sent > first.sent + 2000;
  }, { timeout: 20000 });

  // What the client plays is the bot's tone.
  const tone = await waitFor(`the ${TONE} Hz tone in what the page plays`, async () => {
    const h = await heard(main);
    return Math.abs(h.peakHz - TONE) < 20 && h.level > 0 && h;
  }, { timeout: 30000 });
  t.diagnostic(`heard ${tone.peakHz.toFixed(1)} Hz at level ${tone.level}`);

  // The service has the member and the bot in the call, both with a media connection.
  const room = (await fake.voice.state()).find((r) => r.channelId === call.lounge);
  assert.deepEqual(room.members.map((m) => m.userId).sort(), [call.userId, 'echo-bot'].sort());
  assert.ok(room.media.includes(call.userId), JSON.stringify(room));

  screenshot(display.display, join(shots, 'voice-call-desktop.png'));
});
