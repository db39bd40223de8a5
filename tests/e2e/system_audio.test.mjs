// System-audio capture from real page JavaScript, against a PulseAudio daemon the test starts:
// what another program plays reaches the page block by block, what the page plays itself does
// not, and the capture ends as the page and the sound server make it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binaries, startDisplay, makeHome, startApp, pageOf, waitFor, sleep } from './lib/desktop.mjs';
import { startPulse, stretches, median, RATE } from './lib/pulse.mjs';

// The sound server first, then the application that is given its address.
let pulse;
const shared = {};
before(async () => {
  pulse = await startPulse();
  shared.display = await startDisplay();
  shared.home = makeHome();
  shared.app = await startApp(binaries.silent, { display: shared.display.display, home: shared.home, env: { PULSE_SERVER: pulse.server } });
});
after(async () => {
  await shared.app?.stop();
  shared.home?.remove();
  await shared.display?.stop();
  await pulse?.stop();
});

// Starts a capture whose messages the page keeps in window.__captures[as] (the id, unless told
// otherwise); with `acknowledge` the page acknowledges each block as it takes it, as the web
// client does.
function startCapture(page, id, { acknowledge, as = id }) {
  return page.evaluate((captureId, ack, key) => {
    const ipc = window.__QUORVALE_IPC__;
    // `soundCount`: samples since the first one that is not silence.
    const state = { types: [], times: [], samples: [], sampleCount: 0, soundCount: 0, blockSizes: [] };
    window.__captures ??= {};
    window.__captures[key] = state;
    const channel = ipc.channel((m) => {
      state.types.push(m.type);
      state.times.push(performance.now());
      if (m.type !== 'samples') return;
      state.blockSizes.push(m.samples.length);
      state.samples.push(m.samples);
      state.sampleCount += m.samples.length;
      const onset = state.soundCount > 0 ? 0 : m.samples.findIndex((v) => Math.abs(v) > 1e-4);
      if (onset >= 0) state.soundCount += m.samples.length - onset;
      if (ack) ipc.invoke('acknowledge_system_audio', { id: captureId });
    });
    return ipc.invoke('start_system_audio', { id: captureId, channel })
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  }, id, acknowledge, as);
}

const captureState = (page, id) => page.evaluate((captureId) => {
  const s = window.__captures[captureId];
  return { types: s.types, times: s.times, sampleCount: s.sampleCount, soundCount: s.soundCount, blockSizes: s.blockSizes };
}, id);

const call = (page, command, args) => page.evaluate((c, a) => window.__QUORVALE_IPC__.invoke(c, a)
  .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })), command, args);

// The page's own sound: an oscillator played through the engine, after a click so that the
// engine lets the page play.
async function playOwnTone(page, frequency, amplitude) {
  await page.evaluate(() => {
    document.body.addEventListener('click', () => { window.__clicked = true; }, { once: true });
  });
  await page.mouse.click(20, 20);
  await page.evaluate(async (f, a) => {
    const context = new AudioContext({ sampleRate: 48000 });
    const oscillator = new OscillatorNode(context, { frequency: f });
    const gain = new GainNode(context, { gain: a });
    oscillator.connect(gain).connect(context.destination);
    oscillator.start();
    await context.resume();
    window.__ownTone = context;
  }, frequency, amplitude);
}

// The left channel of the collected sound, from 0.2 s after it began, `seconds` long.
async function leftChannel(page, id, seconds) {
  const interleaved = await page.evaluate((captureId) => window.__captures[captureId].samples.flat(), id);
  const onset = interleaved.findIndex((v) => Math.abs(v) > 1e-4);
  assert.ok(onset >= 0, 'some sound arrived');
  const from = (onset & ~1) + Math.round(0.2 * RATE) * 2;
  const left = [];
  for (let i = from; i < interleaved.length && left.length < seconds * RATE; i += 2) left.push(interleaved[i]);
  return left;
}

test('a page that acknowledges each block collects what another program plays, and not its own sound', async () => {
  const main = await pageOf(shared.app, 'main');
  const tone = pulse.playTone({ frequency: 997, amplitude: 0.5 });
  await playOwnTone(main, 440, 0.5);
  // The page's own sound really is on the sound server, beside the other program's.
  let streams = [];
  await waitFor('the page playing on the sound server', () => {
    streams = pulse.playbackStreams();
    return streams.length === 2 && streams.some((s) => s.properties['application.process.binary'] !== 'pacat');
  }).catch((e) => { throw new Error(`${e.message}; streams: ${JSON.stringify(streams.map((s) => s.properties))}; sinks: ${pulse.sinks()}; log: ${pulse.log}`); });

  assert.deepEqual(await startCapture(main, 'capture-tone', { acknowledge: true }), { ok: true, value: null });
  // Sound begins reaching the capture (silence until then) within about the output device's latency.
  await waitFor('a second of sound', async () => (await captureState(main, 'capture-tone')).soundCount >= 2 * RATE * 1.5,
    { timeout: 15000 });
  assert.deepEqual(await call(main, 'stop_system_audio', { id: 'capture-tone' }), { ok: true, value: null });
  await main.evaluate(() => window.__ownTone.close());
  await tone.stop();

  const state = await captureState(main, 'capture-tone');
  assert.ok(state.types.every((t) => t === 'samples'), `only blocks, no "ended": ${[...new Set(state.types)]}`);
  assert.ok(Math.max(...state.blockSizes) <= 1920, 'blocks of at most 1920 samples');

  const left = await leftChannel(main, 'capture-tone', 1);
  assert.equal(left.length, RATE, 'one second of sound');
  const heard = stretches(left, 997);
  const level = median(heard.map((t) => t.amplitude));
  assert.ok(Math.abs(20 * Math.log10(level / 0.5)) < 0.2, `the tone at the level it was played (0.5), got ${level}`);
  assert.ok(median(heard.map((t) => (t.amplitude * t.amplitude) / 2 / t.power)) > 0.99, 'the tone is nearly all there is');
  const own = median(stretches(left, 440).map((t) => t.amplitude));
  assert.ok(own < 1e-3, `the page's own tone is left out, got ${own}`);
});

// Nothing plays here: a quiet computer is captured as silence, so the page still gets its block.
test('a page that never acknowledges gets one block, then "ended" after about 10 s; meanwhile the capture is busy and foreign ids change nothing', async () => {
  const main = await pageOf(shared.app, 'main');
  assert.deepEqual(await startCapture(main, 'capture-quiet', { acknowledge: false }), { ok: true, value: null });
  await waitFor('the first block', async () => (await captureState(main, 'capture-quiet')).types.length === 1, { timeout: 15000 });

  assert.deepEqual(await startCapture(main, 'capture-second', { acknowledge: true }), { ok: false, error: 'audio_busy' });
  assert.deepEqual(await startCapture(main, 'capture-quiet', { acknowledge: true, as: 'same-id' }), { ok: false, error: 'audio_busy' });
  assert.deepEqual((await captureState(main, 'same-id')).types, [], 'a refused capture sends nothing');
  assert.deepEqual(await call(main, 'acknowledge_system_audio', { id: 'capture-other' }), { ok: true, value: null });
  assert.deepEqual(await call(main, 'stop_system_audio', { id: 'capture-other' }), { ok: true, value: null });

  await waitFor('"ended"', async () => (await captureState(main, 'capture-quiet')).types.includes('ended'), { timeout: 15000 });
  const state = await captureState(main, 'capture-quiet');
  assert.deepEqual(state.types, ['samples', 'ended']);
  // Measured where the page receives them: the block may take a moment longer to arrive.
  const waited = state.times[1] - state.times[0];
  assert.ok(waited > 9500 && waited < 11500, `"ended" ${waited} ms after the block`);
  assert.ok(state.sampleCount > 0 && state.sampleCount <= 1920);

  await sleep(300);
  assert.deepEqual((await captureState(main, 'capture-quiet')).types, ['samples', 'ended'], 'nothing follows "ended"');
});

test('a stop ends the capture without a message and frees it for the next one', async () => {
  const main = await pageOf(shared.app, 'main');
  const tone = pulse.playTone({ frequency: 997, amplitude: 0.5 });
  try {
    assert.deepEqual(await startCapture(main, 'capture-stopped', { acknowledge: true }), { ok: true, value: null });
    await waitFor('blocks', async () => (await captureState(main, 'capture-stopped')).types.length >= 3, { timeout: 15000 });
    assert.deepEqual(await call(main, 'stop_system_audio', { id: 'capture-stopped' }), { ok: true, value: null });
    const next = await waitFor('the capture to be free again', async () => {
      const r = await startCapture(main, 'capture-after', { acknowledge: true });
      return r.ok || r.error !== 'audio_busy' ? r : null;
    }, { timeout: 5000 });
    assert.deepEqual(next, { ok: true, value: null });
    const stopped = await captureState(main, 'capture-stopped');
    assert.ok(!stopped.types.includes('ended'), 'a stop is silent');
    await waitFor('blocks of the next capture', async () => (await captureState(main, 'capture-after')).types.length >= 1, { timeout: 15000 });
    assert.deepEqual(await call(main, 'stop_system_audio', { id: 'capture-after' }), { ok: true, value: null });
  } finally {
    await tone.stop();
  }
});

// Last: the sound server goes away for good.
test('a lost sound server ends the capture with "ended", and with no server a capture is "system_audio_unavailable_1"', async () => {
  const main = await pageOf(shared.app, 'main');
  const tone = pulse.playTone({ frequency: 997, amplitude: 0.5 });
  const started = await waitFor('the capture to be free', async () => {
    const r = await startCapture(main, 'capture-lost', { acknowledge: true });
    return r.ok || r.error !== 'audio_busy' ? r : null;
  }, { timeout: 5000 });
  assert.deepEqual(started, { ok: true, value: null });
  await waitFor('blocks', async () => (await captureState(main, 'capture-lost')).types.length >= 1, { timeout: 15000 });
  await tone.stop();
  await pulse.stop();
  await waitFor('"ended"', async () => (await captureState(main, 'capture-lost')).types.at(-1) === 'ended', { timeout: 5000 });

  const refused = await waitFor('the capture to be free', async () => {
    const r = await startCapture(main, 'capture-nobody', { acknowledge: true });
    return r.ok || r.error !== 'audio_busy' ? r : null;
  }, { timeout: 5000 });
  assert.deepEqual(refused, { ok: false, error: 'system_audio_unavailable_1' });
});
