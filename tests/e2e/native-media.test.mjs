// The web client's AirPlay player and system-audio bridge in the real application: a test-only
// build whose main page is the native media test page (the wizard mounted, the modules within
// reach). The AirPlay build has a recorded phone behind every session; the system-audio test
// plays a tone into a PulseAudio daemon of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pageOf, quietReceiver, screenshot, sharedApp, waitFor, withApp } from './lib/desktop.mjs';
import { startPulse } from './lib/pulse.mjs';

const feedApp = process.env.QUORVALE_AIRPLAY_FEED_APP;
const nativeMediaApp = process.env.QUORVALE_NATIVE_MEDIA_APP;
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
mkdirSync(shots, { recursive: true });

const shared = sharedApp(feedApp, { env: quietReceiver });

// The test page's main window once its modules have run, which a loaded machine can leave until
// after the window's bridge is there.
async function mediaPage(app) {
  const main = await pageOf(app, 'main');
  // Its texts arrive as a part of their own: a text read before them would be its key.
  await waitFor('the media page with its texts', () => main.evaluate(() =>
    window.nativeMedia !== undefined && window.nativeMedia.text('nativeAirPlay.connect') !== 'nativeAirPlay.connect'));
  return main;
}

const text = (page, key) => page.evaluate((k) => window.nativeMedia.text(k), key);

// A button of the wizard by its visible text, clicked as the user would (a real input event, so
// the page may start its sound).
async function clickButton(page, label) {
  const button = await waitFor(`the button "${label}"`, async () => {
    for (const handle of await page.$$('[role=dialog] button')) {
      const [content, disabled] = await handle.evaluate((b) => [b.textContent, b.disabled]);
      if (content === label && !disabled) return handle;
    }
    return null;
  });
  await button.click();
}

const near = (actual, expected, what) =>
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= 24), `${what}: got ${actual}, want about ${expected}`);

test('the player started from the page reports the receiver name and draws the phone screen', async () => {
  const main = await mediaPage(shared.app);
  await clickButton(main, await text(main, 'nativeAirPlay.connect'));
  const name = await waitFor('the receiver name', () => main.evaluate(() => document.querySelector('[role=dialog] strong')?.textContent));
  assert.match(name, /^Quorvale-[0-9A-F]{6}$/);

  const waiting = await text(main, 'nativeAirPlay.waiting');
  await waitFor('the first picture', () => main.evaluate((w) => !document.body.innerText.includes(w), waiting));
  // The element shows the first decoded frame a little after the waiting text goes; a loaded
  // machine can take a while, so sample until the bars are there (or the wait gives up).
  const sample = () => main.evaluate(() => window.nativeMedia.videoPixels(document.querySelector('video'), [[23, 40], [69, 40], [114, 40]]));
  const bars = [[191, 191, 191], [191, 191, 0], [0, 191, 191]];
  const looksRight = (s) => s.width === 320 && s.pixels.every((p, i) => p.every((v, j) => Math.abs(v - bars[i][j]) <= 24));
  let shown = await sample();
  await waitFor('the colour bars', async () => looksRight(shown = await sample())).catch(() => {});
  assert.deepEqual([shown.width, shown.height], [320, 180]);
  near(shown.pixels[0], bars[0], 'grey bar');
  near(shown.pixels[1], bars[1], 'yellow bar');
  near(shown.pixels[2], bars[2], 'cyan bar');
  screenshot(shared.display.display, join(shots, 'native-airplay-wizard.png'));

  // Closing the wizard ends the session: the next start may take the slot again.
  await main.evaluate(() => document.querySelectorAll('[role=dialog] button')[1].click());
  await waitFor('the wizard to close', () => main.evaluate(() => document.querySelector('#wizard-closed') !== null));
});

test("the phone's sound reaches the player's stream through the worklet", async () => {
  const main = await mediaPage(shared.app);
  // A click first, so that the engine lets the page start its sound.
  await main.mouse.click(5, 5);
  const started = await waitFor('a new session', () => main.evaluate(async () => {
    try {
      window.__player = await window.nativeMedia.startNativeAirPlayPlayer({ withAudio: true, monitorAudio: false });
      return 'started';
    } catch (e) {
      if (e.message === 'airplay_busy') return null;
      return e.message;
    }
  }), { timeout: 10000, interval: 250 });
  assert.equal(started, 'started');
  // The recorded phone starts a second after the receiver; the tone then flows with the pictures.
  const peak = await main.evaluate(() => window.nativeMedia.awaitTone(window.__player.stream.getAudioTracks()[0], 1000, 24, -30));
  assert.ok(Math.abs(peak.frequency - 1000) < 24, `peak at ${peak.frequency} Hz`);
  assert.ok(peak.level > -30, `level ${peak.level} dB`);
  const report = await main.evaluate(() => window.__player.report());
  assert.match(report, / a[1-9]\d* f[1-9]\d* 320x180 /);
  await main.evaluate(() => window.__player.stop());
});

test("the system-audio bridge adds the computer's sound to a display stream", async () => {
  const pulse = await startPulse();
  try {
    // Another program plays the tone; the bridge hears it through the sound server.
    const tone = pulse.playTone({ frequency: 1000, amplitude: 0.5 });
    await withApp(nativeMediaApp, shared.display.display, async (app) => {
      const main = await mediaPage(app);
      await main.mouse.click(5, 5);
      const result = await main.evaluate(async () => {
        // A canvas stands in for the picked screen: a display stream with a live video track.
        const canvas = document.createElement('canvas');
        canvas.getContext('2d').fillRect(0, 0, 10, 10);
        const display = canvas.captureStream(5);
        await window.nativeMedia.startSystemAudioBridge(display, new AbortController().signal);
        const [track] = display.getAudioTracks();
        if (!track) return { tracks: 0 };
        // The capture comes up while the page listens, which on a loaded machine takes a while.
        const peak = await window.nativeMedia.awaitTone(track, 1000, 60, -40);
        track.stop();
        return { tracks: display.getAudioTracks().length, peak };
      });
      assert.equal(result.tracks, 1);
      // Within a few analyser bins: a player starved on a busy machine smears the line a little.
      assert.ok(Math.abs(result.peak.frequency - 1000) < 60, `peak at ${result.peak.frequency} Hz`);
      assert.ok(result.peak.level > -40, `level ${result.peak.level} dB`);
    }, { env: { PULSE_SERVER: pulse.server } });
    await tone.stop();
  } finally {
    await pulse.stop();
  }
});
