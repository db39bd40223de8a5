// The system-audio bridge in Debian's Chromium, against a stand-in shell whose capture sends a
// 1 kHz sine, one 20 ms block per acknowledgement.
import { expect, test, type Page } from '@playwright/test';
import { installFakeShell, launchOptions, serveNativeMediaPage, type ServedPage } from './native-media';

/* eslint-disable @typescript-eslint/no-explicit-any */
test.use({ launchOptions });

let served: ServedPage;
test.beforeAll(async () => {
  served = await serveNativeMediaPage();
});
test.afterAll(async () => {
  await served?.close();
});

async function open(page: Page): Promise<void> {
  await page.addInitScript(installFakeShell);
  await page.goto(`${served.url}?closed`);
  // A display stream stands in for the picked screen: a canvas with a live video track.
  await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.getContext('2d')?.fillRect(0, 0, 10, 10);
    (window as any).__display = canvas.captureStream(5);
  });
}

const audioState = (page: Page) =>
  page.evaluate(() => {
    const { starts, stops, acks, blocks, active } = (window as any).__fake.audio;
    return { starts: [...starts], stops: [...stops], acks, blocks, active: active?.id ?? null };
  });

test("the computer's sound joins the display stream, one block per acknowledgement", async ({ page }) => {
  await open(page);
  const result = await page.evaluate(async () => {
    const w = window as any;
    await w.nativeMedia.startSystemAudioBridge(w.__display, new AbortController().signal);
    const [track] = w.__display.getAudioTracks();
    w.__track = track;
    const peak = await w.nativeMedia.audioPeak(track, 800);
    return { tracks: w.__display.getAudioTracks().length, peak };
  });
  expect(result.tracks).toBe(1);
  expect(Math.abs(result.peak.frequency - 1000), `peak at ${result.peak.frequency} Hz`).toBeLessThan(24);
  expect(result.peak.level).toBeGreaterThan(-30);
  const state = await audioState(page);
  // Every block after the first was sent for an acknowledgement of the one before.
  expect(state.blocks).toBeGreaterThan(20);
  expect(state.blocks - state.acks).toBeGreaterThanOrEqual(0);
  expect(state.blocks - state.acks).toBeLessThanOrEqual(1);
  expect(served.requests).toContainEqual(expect.stringMatching(/^\/assets\/systemAudio\.worklet-[\w-]+\.js$/));

  // A clone kept for a switched share holds the capture after the first track stops.
  const afterFirstStop = await page.evaluate(async () => {
    const w = window as any;
    w.__clone = w.nativeMedia.retainSystemAudioClone(w.__track);
    w.__track.stop();
    await new Promise((r) => setTimeout(r, 100));
    return { clone: w.__clone?.readyState, unrelated: w.nativeMedia.retainSystemAudioClone(w.__display.getVideoTracks()[0]) ?? null };
  });
  expect(afterFirstStop).toEqual({ clone: 'live', unrelated: null });
  expect((await audioState(page)).stops).toEqual([]);
  await page.evaluate(() => (window as any).__clone.stop());
  await expect.poll(() => audioState(page)).toMatchObject({ stops: [state.starts[0]], active: null });
});

test('an abort while the start is pending stops the capture twice and adds no track', async ({ page }) => {
  await open(page);
  const tracks = await page.evaluate(async () => {
    const w = window as any;
    w.__fake.audio.startGate = w.__fake.gate();
    const controller = new AbortController();
    const bridging = w.nativeMedia.startSystemAudioBridge(w.__display, controller.signal);
    while (w.__fake.audio.starts.length === 0) await new Promise((r) => setTimeout(r, 10));
    controller.abort();
    w.__fake.audio.startGate.open();
    await bridging;
    return w.__display.getAudioTracks().length;
  });
  expect(tracks).toBe(0);
  const state = await audioState(page);
  expect(state.stops).toEqual([state.starts[0], state.starts[0]]);
  expect(state).toMatchObject({ active: null, blocks: 0 });
});

test('the native end of the capture ends the track', async ({ page }) => {
  await open(page);
  const ended = await page.evaluate(async () => {
    const w = window as any;
    await w.nativeMedia.startSystemAudioBridge(w.__display, new AbortController().signal);
    const [track] = w.__display.getAudioTracks();
    const fired = new Promise((r) => track.addEventListener('ended', () => r(true)));
    w.__fake.audio.active.channel.deliver({ type: 'ended' });
    return { fired: await fired, state: track.readyState };
  });
  expect(ended).toEqual({ fired: true, state: 'ended' });
  const state = await audioState(page);
  expect(state.stops).toEqual([state.starts[0]]);
});

test('a capture that cannot start rejects, cleans up and adds no track', async ({ page }) => {
  await open(page);
  const outcome = await page.evaluate(async () => {
    const w = window as any;
    w.__fake.audio.startError = 'system_audio_unavailable_1';
    const error = await w.nativeMedia.startSystemAudioBridge(w.__display, new AbortController().signal).then(
      () => null,
      (e: Error) => e.message,
    );
    return { error, tracks: w.__display.getAudioTracks().length };
  });
  expect(outcome).toEqual({ error: 'system_audio_unavailable_1', tracks: 0 });
  const state = await audioState(page);
  expect(state.stops).toEqual([state.starts[0]]);
});
