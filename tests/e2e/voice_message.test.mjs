// A voice message in the real application: main records it from the sound server's microphone (a
// steady tone played into the test's own output device, whose monitor is offered as the default input), sends
// it with two presses of the record button, and plays it back; the tone is found again in what the
// output device plays, which was quiet before the press.
// The test command runs this in a private network namespace, so the service's fixed port is its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor } from './lib/desktop.mjs';
import { startPulse, stretches } from './lib/pulse.mjs';
import { startFakeService, seedStudio, api } from '../../web/test/fake-service/desktop.mjs';

const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
const TONE_HZ = 660;

let display;
let fake;
let pulse;

before(async () => {
  fake = await startFakeService();
  display = await startDisplay();
  pulse = await startPulse();
  // The application's microphone is what the test plays into its own device. The engine lists no
  // monitor of an output as a microphone, so the monitor is offered again as an input of its own.
  const env = { ...process.env, PULSE_SERVER: pulse.server };
  execFileSync('pactl', ['load-module', 'module-remap-source', `master=${pulse.sink}.monitor`, 'source_name=qv_mic'], { env });
  execFileSync('pactl', ['set-default-source', 'qv_mic'], { env });
});
after(async () => {
  await pulse?.stop();
  await display?.stop();
  await fake?.stop();
});

// The recording streams on the test's microphone (the remapped monitor records from the output, not from it).
function recordingFromMic() {
  const env = { ...process.env, PULSE_SERVER: pulse.server };
  const sources = execFileSync('pactl', ['list', 'short', 'sources'], { env, encoding: 'utf8' });
  const mic = sources.split('\n').map((line) => line.split('\t')).find((cols) => cols[1] === 'qv_mic')?.[0];
  const outputs = execFileSync('pactl', ['list', 'short', 'source-outputs'], { env, encoding: 'utf8' });
  return outputs.split('\n').filter((line) => line.split('\t')[1] === mic);
}

const boxOf = (page, selector) => waitFor(selector, () => page.evaluate((s) => {
  const found = document.querySelector(s);
  if (!found) return null;
  const r = found.getBoundingClientRect();
  return r.width > 0 && !found.disabled ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
}, selector));

const textOf = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);

// What the test's output device plays, from its monitor: 48 kHz mono floats, as they arrive.
function captureOutput() {
  const env = { ...process.env, PULSE_SERVER: pulse.server };
  const proc = spawn('parec', ['--raw', '--format=float32le', '--rate=48000', '--channels=1', '--latency-msec=50', `--device=${pulse.sink}.monitor`], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  proc.stdout.on('data', (d) => chunks.push(d));
  const exited = new Promise((r) => proc.once('exit', r));
  return {
    samples() {
      const bytes = new Uint8Array(Buffer.concat(chunks));
      return new Float32Array(bytes.buffer, 0, Math.floor(bytes.length / 4));
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

const toneIn = (samples) => Math.max(0, ...stretches(samples, TONE_HZ).map((s) => s.amplitude));

test('main records a voice message from the sound server\'s microphone, sends it and plays it back', async () => {
  const { ann, call } = await seedStudio(fake);
  const tone = pulse.playTone({ frequency: TONE_HZ, amplitude: 0.5, seconds: 120 });
  const home = makeHome();
  const app = await startApp(binaries.app, { display: display.display, home, wrapper: withKeyring, env: { PULSE_SERVER: pulse.server } });
  try {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: ann.token }), { ok: true, value: null });
    await main.evaluate(() => localStorage.setItem('quorvale:lang', 'en'));
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);

    // Two real presses of the record button, two seconds apart by the recording's own clock.
    const record = await boxOf(main, '[data-region="composer"] [data-testid="record-button"]');
    await main.mouse.click(record.x, record.y);
    await waitFor('main to record from the microphone', () => recordingFromMic().length === 1);
    await waitFor('the recording to reach two seconds', async () => {
      const refused = await textOf(main, '[data-testid="recorder-error"]');
      if (refused) throw new Error(`the recorder says: ${refused}`);
      return (await textOf(main, '[data-testid="recording-time"]')) === '0:02 / 5:00';
    }, { timeout: 30000 });
    await main.mouse.click(record.x, record.y);

    const sent = await waitFor('the voice message at the service', async () => {
      const page = await api(ann.token, 'GET', `/channels/${call.general}/messages?limit=50`);
      const list = Array.isArray(page) ? page : page.messages;
      const last = list.at(-1);
      return last?.attachmentName?.startsWith('voice-message-') ? last : null;
    }, { timeout: 30000 });
    assert.match(sent.attachmentName, /^voice-message-d[23]\.webm$/);
    await tone.stop();
    // The microphone is let go once the recording is sent: nothing records from it any more.
    await waitFor('the recording stream to close', () => recordingFromMic().length === 0);

    const seconds = /d(\d)/.exec(sent.attachmentName)[1];
    await waitFor('the player with the duration from the name', async () => (await textOf(main, '[data-message-id] [data-testid="voice-time"]')) === `0:0${seconds}`, { timeout: 30000 });
    // The output is quiet before the press, and carries the recorded tone once main plays it.
    const output = captureOutput();
    try {
      await waitFor('a quiet stretch of the output', () => output.samples().length >= 48000 * 0.3);
      assert.ok(toneIn(output.samples()) < 0.01, 'nothing plays the tone before the press');
      const play = await boxOf(main, '[data-message-id] [data-testid="voice-play"]');
      await main.mouse.click(play.x, play.y);
      await waitFor('the recorded tone in what main plays', () => toneIn(output.samples()) > 0.05, { timeout: 20000 });
    } finally {
      await output.stop();
    }
    mkdirSync(shots, { recursive: true });
    await main.screenshot({ path: join(shots, 'voice-message-main.png') });
  } finally {
    await app.stop();
    home.remove();
  }
});
