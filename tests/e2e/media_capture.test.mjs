// Capture in the real application: the main window's own page gets the microphone, the camera and
// the screen (the engine's fake devices stand in for the hardware; the screen is the test's own
// display), while the splash, the overlay and a frame from elsewhere inside main are refused at
// once. Without an answer from the shell none of these promises would ever settle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { binaries, startDisplay, startApp, makeHome, pageOf, labels, invoke, waitFor, screenshot } from './lib/desktop.mjs';
import { startCompositor } from './lib/desktop_tools.mjs';

const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
mkdirSync(shots, { recursive: true });
// Fake camera and microphone only: the permission prompt stays the shell's to answer.
const FAKE_DEVICES = { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream' };
const shared = {};

before(async () => {
  shared.display = await startDisplay();
  shared.home = makeHome();
  shared.app = await startApp(binaries.silent, { display: shared.display.display, home: shared.home, env: FAKE_DEVICES });
});
after(async () => {
  await shared.app?.stop();
  shared.home?.remove();
  await shared.display?.stop();
});

// Asks for capture from inside a page or frame and says how it ended; a request that has not
// settled after 10 s counts as hanging.
function capture(where, kind) {
  return where.evaluate(async (kind) => {
    const devices = navigator.mediaDevices;
    const ask = {
      microphone: () => devices.getUserMedia({ audio: true }),
      camera: () => devices.getUserMedia({ video: true }),
      both: () => devices.getUserMedia({ audio: true, video: true }),
      screen: () => devices.getDisplayMedia({ video: true }),
      'screen with sound': () => devices.getDisplayMedia({ video: true, audio: true }),
    }[kind];
    const hang = new Promise((resolve) => setTimeout(() => resolve({ outcome: 'hangs' }), 10000));
    const settled = ask().then(
      (stream) => {
        const kinds = stream.getTracks().map((t) => t.kind).sort();
        for (const t of stream.getTracks()) t.stop();
        return { outcome: 'granted', kinds };
      },
      (error) => ({ outcome: 'refused', name: error.name }),
    );
    return Promise.race([settled, hang]);
  }, kind);
}

const REFUSED = { outcome: 'refused', name: 'NotAllowedError' };

test('windows other than main, and documents not of the application, are refused at once', async () => {
  const { app, display } = shared;
  // The splash goes at the start-up fallback, so it is asked first.
  const splash = await pageOf(app, 'splashscreen');
  for (const kind of ['microphone', 'camera', 'screen']) {
    assert.deepEqual(await capture(splash, kind), REFUSED, `splash ${kind}`);
  }

  // A document of another origin inside main (a sandboxed frame has an opaque one), even one the
  // page lets use every device.
  const main = await pageOf(app, 'main');
  await main.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.allow = 'microphone *; camera *; display-capture *';
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<p>elsewhere</p>';
    frame.onload = resolve;
    document.body.append(frame);
  }));
  // The engine turns an opaque origin away itself, before the shell is asked.
  const frame = main.frames().find((f) => f !== main.mainFrame());
  assert.deepEqual(await capture(frame, 'both'), { outcome: 'refused', name: 'SecurityError' });
  await main.evaluate(() => document.querySelector('iframe').remove());

  // The overlay is transparent, and the application opens it only where a compositing manager runs.
  const compositor = await startCompositor(display.display);
  try {
    assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'capture' }), { ok: true, value: null });
    const overlay = await pageOf(app, 'annotation');
    for (const kind of ['microphone', 'camera', 'both', 'screen', 'screen with sound']) {
      assert.deepEqual(await capture(overlay, kind), REFUSED, `overlay ${kind}`);
    }
    assert.deepEqual(await invoke(main, 'close_annotation', { owner: 'capture' }), { ok: true, value: null });
    await waitFor('the overlay to close', async () => !(await labels(app)).includes('annotation'));
  } finally {
    await compositor.stop();
  }
});

test('main gets the microphone and the camera, and they deliver sound and pictures', async () => {
  const main = await pageOf(shared.app, 'main');
  assert.deepEqual(await capture(main, 'microphone'), { outcome: 'granted', kinds: ['audio'] });
  assert.deepEqual(await capture(main, 'camera'), { outcome: 'granted', kinds: ['video'] });
  assert.deepEqual(await capture(main, 'both'), { outcome: 'granted', kinds: ['audio', 'video'] });

  // Live media, not just tracks: the fake microphone beeps and the fake camera draws frames (read
  // from the track itself: main is still hidden, and a hidden page paints no video).
  const live = await main.evaluate(async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let peak = 0;
    const reader = new MediaStreamTrackProcessor({ track: stream.getVideoTracks()[0] }).readable.getReader();
    let frames = 0;
    let size = [0, 0];
    (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        frames += 1;
        size = [value.displayWidth, value.displayHeight];
        value.close();
      }
    })();
    for (let i = 0; i < 150 && (peak < 0.05 || frames < 10); i++) {
      await new Promise((r) => setTimeout(r, 20));
      analyser.getFloatTimeDomainData(samples);
      for (const s of samples) peak = Math.max(peak, Math.abs(s));
    }
    for (const t of stream.getTracks()) t.stop();
    await context.close();
    return { peak, frames, size };
  });
  assert.ok(live.peak >= 0.05, `the microphone is silent: ${JSON.stringify(live)}`);
  assert.ok(live.frames >= 10 && live.size[0] > 0, `the camera shows nothing: ${JSON.stringify(live)}`);
});

// A 32 × 18 grid of average colours, from raw RGB(A) rows. Also run inside the page, so it uses
// nothing from outside itself.
function grid(pixels, width, height, channels, cols = 32, rows = 18) {
  const out = new Float64Array(cols * rows * 3);
  const counts = new Float64Array(cols * rows);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const cell = Math.floor((y * rows) / height) * cols + Math.floor((x * cols) / width);
      const at = (y * width + x) * channels;
      for (let c = 0; c < 3; c++) out[cell * 3 + c] += pixels[at + c];
      counts[cell] += 1;
    }
  }
  return out.map((v, i) => v / counts[Math.floor(i / 3)]);
}

test('main shares the screen: the whole display, as the display itself shows it', async () => {
  const { app, display } = shared;
  const main = await pageOf(app, 'main');
  // Something to recognise: a coloured desktop and main in front of it, painted in four colours.
  execFileSync('xsetroot', ['-solid', '#2a7f3c'], { env: { ...process.env, DISPLAY: display.display } });
  await invoke(main, 'close_splashscreen');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'));
  await main.evaluate(() => {
    document.body.innerHTML = '';
    document.body.style.cssText = 'margin:0;height:100vh;background:' +
      'linear-gradient(90deg,#d02020 50%,#2040e0 50%) top/100% 50% no-repeat,' +
      'linear-gradient(90deg,#f0d010 50%,#ffffff 50%) bottom/100% 50% no-repeat';
  });

  assert.deepEqual(await capture(main, 'screen'), { outcome: 'granted', kinds: ['video'] });
  // Asking for the screen's sound is granted too; this engine brings no sound of the screen on
  // Linux (the computer's sound comes from the system-audio bridge instead).
  assert.equal((await capture(main, 'screen with sound')).outcome, 'granted');

  const shot = await main.evaluate(async (gridSource) => {
    const stream = await navigator.mediaDevices.getDisplayMedia({ video: true });
    const video = document.createElement('video');
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    // A few frames in, so the picture is the current one.
    for (let i = 0; i < 10; i++) await new Promise((r) => video.requestVideoFrameCallback(r));
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const g = canvas.getContext('2d');
    g.drawImage(video, 0, 0);
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    const cells = Array.from(new Function(`return ${gridSource}`)()(data, canvas.width, canvas.height, 4));
    const image = canvas.toDataURL('image/png');
    for (const t of stream.getTracks()) t.stop();
    return { width: canvas.width, height: canvas.height, cells, image };
  }, grid.toString());
  assert.deepEqual([shot.width, shot.height], [1920, 1080]);
  mkdirSync(shots, { recursive: true });
  execFileSync('sh', ['-c', `base64 -d > '${join(shots, 'media-capture-screen-share.png')}'`], { input: shot.image.split(',')[1] });

  // The same display read from outside the application.
  screenshot(display.display, join(shots, 'media-capture-display.png'));
  const raw = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-video_size', '1920x1080', '-i', display.display,
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 16 << 20 });
  const captured = shot.cells;
  const seen = grid(raw, 1920, 1080, 3);
  const difference = captured.reduce((sum, v, i) => sum + Math.abs(v - seen[i]), 0) / captured.length;
  const spread = Math.max(...seen) - Math.min(...seen);
  assert.ok(spread > 150, 'the display shows the pattern');
  assert.ok(difference < 12, `the shared picture differs from the display by ${difference.toFixed(1)} per channel`);
});
