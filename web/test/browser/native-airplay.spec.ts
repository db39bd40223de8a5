// The AirPlay player in Debian's Chromium, against a stand-in shell that serves batches cut from
// a real H.264 clip (test/fixtures/native-media/clip.records) and synthesised PCM.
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

async function open(page: Page, query = ''): Promise<void> {
  await page.addInitScript(installFakeShell);
  await page.goto(served.url + query);
  await expect(page.locator('html')).toHaveAttribute('data-texts-ready', '1');
}

const text = (page: Page, key: string) => page.evaluate((k) => (window as any).nativeMedia.text(k) as string, key);

test('H.264 decoding is there to test', async ({ page }) => {
  await open(page, '?closed');
  const supported = await page.evaluate(async () => {
    const avcc = (await (window as any).__fake.clip())[0].slice(13);
    const codec = `avc1.${[...avcc.slice(1, 4)].map((b: number) => b.toString(16).padStart(2, '0')).join('')}`;
    return (await VideoDecoder.isConfigSupported({ codec, description: avcc, hardwareAcceleration: 'no-preference' })).supported;
  });
  expect(supported, 'this Chromium decodes H.264 through WebCodecs').toBe(true);
});

test('the wizard walks from connect to a live preview of the phone and hands the player to the call', async ({ page }, info) => {
  await open(page);
  // The back button has the focus first, and Tab goes round within the dialog.
  const focused = () => page.evaluate(() => [...document.querySelectorAll('[role=dialog] button, [role=dialog] input')].indexOf(document.activeElement!));
  expect(await focused()).toBe(0);
  await page.keyboard.press('Shift+Tab');
  expect(await focused()).toBe(4); // back, close, two checkboxes, connect
  await page.keyboard.press('Tab');
  expect(await focused()).toBe(0);

  const audio = page.getByRole('checkbox', { name: await text(page, 'nativeAirPlay.audio') });
  const monitor = page.getByRole('checkbox', { name: await text(page, 'nativeAirPlay.monitorAudio') });
  await expect(audio).toBeChecked();
  await expect(monitor).toBeChecked();
  await page.screenshot({ path: info.outputPath('wizard-start.png') });
  await audio.uncheck();
  await expect(monitor).toBeHidden();
  await audio.check();
  await expect(monitor).toBeVisible();

  await page.evaluate(() => {
    const fake = (window as any).__fake;
    fake.airplay.startGate = fake.gate();
  });
  await page.getByRole('button', { name: await text(page, 'nativeAirPlay.connect') }).click();
  await expect(page.getByRole('button', { name: await text(page, 'nativeAirPlay.starting') })).toBeDisabled();
  await expect(audio).toBeDisabled();
  await expect(monitor).toBeDisabled();
  await page.evaluate(() => (window as any).__fake.airplay.startGate.open());

  await expect(page.getByText('Quorvale-5EC0DE', { exact: true })).toBeVisible();
  const waiting = page.getByText(await text(page, 'nativeAirPlay.waiting'));
  await expect(waiting).toBeVisible();
  const share = page.getByRole('button', { name: await text(page, 'nativeAirPlay.share') });
  await expect(share).toBeDisabled();

  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    void fake.feed(await fake.clip(), 5, 60);
  });
  await expect(waiting).toBeHidden();
  await expect(share).toBeEnabled();

  // The preview shows the clip's colour bars: grey, yellow and cyan across the top.
  await page.waitForTimeout(400);
  const shown = await page.evaluate(() =>
    (window as any).nativeMedia.videoPixels(document.querySelector('video'), [
      [23, 40],
      [69, 40],
      [114, 40],
    ]),
  );
  expect([shown.width, shown.height]).toEqual([320, 180]);
  const near = (actual: number[], expected: number[]) => actual.every((v, i) => Math.abs(v - expected[i]!) <= 24);
  expect(near(shown.pixels[0], [191, 191, 191]), `grey, got ${shown.pixels[0]}`).toBe(true);
  expect(near(shown.pixels[1], [191, 191, 0]), `yellow, got ${shown.pixels[1]}`).toBe(true);
  expect(near(shown.pixels[2], [0, 191, 191]), `cyan, got ${shown.pixels[2]}`).toBe(true);
  await page.screenshot({ path: info.outputPath('wizard-live.png') });

  await share.click();
  await expect.poll(() => page.evaluate(() => (window as any).nativeMedia.harness.shared.length)).toBe(1);
  const report = await page.evaluate(() => (window as any).nativeMedia.harness.shared[0].report() as string);
  expect(report).toMatch(/ f([1-9]\d*) 320x180 .* shared$/);
  // Closing the wizard leaves the shared player running.
  await page.evaluate(() => (window as any).setWizardOpen(false));
  await page.waitForTimeout(200);
  const after = await page.evaluate(() => {
    const fake = (window as any).__fake;
    return { stops: fake.airplay.stops.length, maxReading: fake.airplay.maxReading };
  });
  expect(after).toEqual({ stops: 0, maxReading: 1 });
  await page.evaluate(() => (window as any).nativeMedia.harness.shared[0].stop());
  await expect.poll(() => page.evaluate(() => (window as any).__fake.airplay.stops.length)).toBe(1);
});

test('a refused share, a failed start, an ended session and closing the wizard', async ({ page }, info) => {
  await open(page);
  const connect = page.getByRole('button', { name: await text(page, 'nativeAirPlay.connect') });
  const alert = page.getByRole('alert');
  const stops = () => page.evaluate(() => (window as any).__fake.airplay.stops.length as number);

  // Refused by the call: the report, the connection error, and the player is stopped.
  await page.evaluate(() => ((window as any).nativeMedia.harness.shareAnswer = false));
  await connect.click();
  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    void fake.feed(await fake.clip(), 5, 40);
  });
  await page.getByRole('button', { name: await text(page, 'nativeAirPlay.share') }).click();
  await expect(alert).toHaveText(await text(page, 'nativeAirPlay.connectionError'));
  await expect(page.locator('code')).toContainText('preview');
  expect(await stops()).toBe(1);

  // A start the shell refuses.
  await page.evaluate(() => ((window as any).__fake.airplay.startError = 'airplay_busy'));
  await connect.click();
  await expect(alert).toHaveText(await text(page, 'nativeAirPlay.connectionError'));
  await expect(page.locator('code')).toHaveText('airplay_busy');
  await page.evaluate(() => ((window as any).__fake.airplay.startError = null));

  // The native session ends under the player: its cause is in the report.
  await connect.click();
  await expect(page.getByText('Quorvale-5EC0DE', { exact: true })).toBeVisible();
  await page.evaluate(() => (window as any).__fake.push('airplay_ended:watchdog'));
  await expect(alert).toHaveText(await text(page, 'nativeAirPlay.connectionError'));
  await expect(page.locator('code')).toHaveText(/^ended:watchdog /);
  await page.screenshot({ path: info.outputPath('wizard-ended.png') });
  await expect(connect).toBeVisible();

  // HEVC from the phone is an unsupported format, not a network problem.
  await connect.click();
  await expect(page.getByText('Quorvale-5EC0DE', { exact: true })).toBeVisible();
  await page.evaluate(() => (window as any).__fake.push('airplay_ended:hevc'));
  await expect(alert).toHaveText(await text(page, 'nativeAirPlay.codecError'));

  // Closing stops the running player.
  await connect.click();
  await expect(page.getByText('Quorvale-5EC0DE', { exact: true })).toBeVisible();
  const before = await stops();
  await page.locator('[role=dialog] button').nth(1).click();
  await expect(page.locator('#wizard-closed')).toBeVisible();
  await expect.poll(stops).toBe(before + 1);
});

// Starts a player from the page; its end (kind and report) lands in window.__ended.
async function startPlayer(page: Page, withAudio = false): Promise<void> {
  await page.evaluate(async (audio) => {
    const w = window as any;
    w.__ended = null;
    w.__frames = 0;
    w.__player = await w.nativeMedia.startNativeAirPlayPlayer({
      withAudio: audio,
      monitorAudio: false,
      onFrame: () => w.__frames++,
      onEnded: (kind: string, report: string) => (w.__ended = { kind, report }),
    });
  }, withAudio);
}

const report = (page: Page) => page.evaluate(() => (window as any).__player.report() as string);
const counter = (text: string, name: string) => Number(new RegExp(` ${name}(\\d+)`).exec(text)?.[1]);
// Frames out of the decoder: drawn, or shed because they came late while newer ones waited.
const decoded = (text: string) => counter(text, 'f') + counter(text, 'renderSkip');

test('after a gap, delta frames are held until the next key frame', async ({ page }) => {
  await open(page, '?closed');
  await startPlayer(page);
  // The clip: record 0 the avcC, then frames 0..59 with key frames at 0 and 30.
  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    (window as any).__clip = await fake.clip();
    await fake.feed((window as any).__clip.slice(0, 11), 4, 50);
  });
  await expect.poll(async () => decoded(await report(page))).toBe(10);

  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    fake.push(fake.batch([fake.record(8, 0n)]));
    await fake.feed((window as any).__clip.slice(21, 31), 5, 50); // frames 20..29: all delta
  });
  await expect.poll(async () => counter(await report(page), 'held')).toBe(10);
  expect(decoded(await report(page))).toBe(10);

  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    await fake.feed((window as any).__clip.slice(31, 41), 5, 50); // frames 30..39 from a key frame
  });
  await expect.poll(async () => decoded(await report(page))).toBe(20);
  expect(counter(await report(page), 'held')).toBe(10);
  expect(await page.evaluate(() => (window as any).__ended)).toBeNull();
});

test('a phone that stops mirroring and starts again on a lower clock: lost, then live again', async ({ page }) => {
  await open(page, '?closed');
  await page.evaluate(async () => {
    const w = window as any;
    w.__sources = [];
    w.__frames = 0;
    w.__player = await w.nativeMedia.startNativeAirPlayPlayer({
      withAudio: false,
      monitorAudio: false,
      onFrame: () => w.__frames++,
      onSource: (state: string) => w.__sources.push(state),
    });
    const fake = w.__fake;
    w.__clip = await fake.clip();
    await fake.feed(w.__clip.slice(0, 11), 5, 50);
  });
  await expect.poll(async () => decoded(await report(page))).toBe(10);
  await page.evaluate(() => {
    const fake = (window as any).__fake;
    fake.push(fake.batch([fake.record(5, 0n)]));
  });
  await expect.poll(() => page.evaluate(() => (window as any).__sources)).toEqual(['lost']);
  expect(counter(await report(page), 'gaps')).toBe(1);

  // The same configuration again, and frames whose clock starts near zero.
  await page.evaluate(async () => {
    const w = window as any;
    const fake = w.__fake;
    const again = w.__clip.slice(1, 11).map((r: Uint8Array, i: number) => fake.record(2, (BigInt(i) << 32n) / 30n, r.slice(13)));
    await fake.feed([w.__clip[0], ...again], 5, 50);
  });
  await expect.poll(() => page.evaluate(() => (window as any).__sources)).toEqual(['lost', 'live']);
  await expect.poll(async () => decoded(await report(page))).toBe(20);
  expect(await page.evaluate(() => (window as any).__frames)).toBe(2);
  expect(await page.evaluate(() => (window as any).__ended ?? null)).toBeNull();
});

for (const shared of [true, false]) {
  test(`a lost source ${shared ? 'ends a shared player after 60 s' : 'only waits in the preview'}; a pause without video is no key-frame time-out`, async ({ page }) => {
    await page.clock.install();
    await open(page, '?closed');
    await startPlayer(page);
    await page.evaluate(async (share) => {
      const w = window as any;
      if (share) w.__player.markShared();
      const fake = w.__fake;
      await fake.feed((await fake.clip()).slice(0, 6), 5, 50);
    }, shared);
    await expect.poll(async () => decoded(await report(page))).toBe(5);
    await page.evaluate(() => {
      const fake = (window as any).__fake;
      fake.push(fake.batch([fake.record(5, 0n)]));
    });
    await expect.poll(async () => counter(await report(page), 'gaps')).toBe(1);
    await page.clock.fastForward(59_000);
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as any).__ended)).toBeNull();
    await page.clock.fastForward(2_000);
    await page.waitForTimeout(300);
    const ended = await page.evaluate(() => (window as any).__ended);
    if (shared) {
      expect(ended?.kind).toBe('ended');
      expect(ended?.report).toMatch(/^phone_stopped .* shared$/);
    } else {
      expect(ended).toBeNull();
    }
  });
}

test('a batch that has fallen behind starts at its last key frame', async ({ page }) => {
  await open(page, '?closed');
  await startPlayer(page);
  await page.evaluate(async () => {
    const fake = (window as any).__fake;
    fake.push(fake.batch(await fake.clip()));
  });
  // 60 frames in one batch, the last key frame the 31st: 30 skipped, 30 decoded; of those, the
  // ones that came out late right after another was drawn were shed.
  await expect.poll(async () => decoded(await report(page))).toBe(30);
  expect(counter(await report(page), 'f')).toBeGreaterThan(0);
  expect(counter(await report(page), 'skip')).toBe(30);
  expect(await page.evaluate(() => (window as any).__frames)).toBe(1);
});

for (const [name, item, kind, cause] of [
  ['an HEVC record', [7], 'codec', 'hevc_unsupported'],
  ['a receiver error record', [6], 'failed', 'receiver_error'],
  ['the session stopped for HEVC', 'airplay_ended:hevc', 'codec', 'ended:hevc'],
  ['the watchdog', 'airplay_ended:watchdog', 'failed', 'ended:watchdog'],
  ['a malformed batch', [2, 'short'], 'failed', 'invalid_packet'],
  ['PCM of 1002 bytes', [4, 1002], 'failed', 'invalid_audio'],
] as const) {
  test(`the player ends on ${name} with "${kind}" and "${cause}"`, async ({ page }) => {
    await open(page, '?closed');
    await startPlayer(page, true);
    await page.evaluate((thing) => {
      const fake = (window as any).__fake;
      if (typeof thing === 'string') fake.push(thing);
      else if (thing[1] === 'short') fake.push(fake.batch([fake.record(2, 0n, [0, 0, 0, 1, 0x65])]).slice(0, 10));
      else if (thing[0] === 4) {
        const format = [0x80, 0xbb, 0, 0, 2];
        fake.push(fake.batch([fake.record(3, 0n, format), fake.record(4, 0n, new Uint8Array(thing[1] as number))]));
      } else fake.push(fake.batch([fake.record(thing[0], 0n)]));
    }, item as string | (number | string)[]);
    await expect.poll(() => page.evaluate(() => (window as any).__ended)).not.toBeNull();
    const ended = await page.evaluate(() => (window as any).__ended);
    expect(ended.kind).toBe(kind);
    expect(ended.report.split(' ')[0]).toBe(cause);
    await expect.poll(() => page.evaluate(() => (window as any).__fake.airplay.stops.length)).toBeGreaterThanOrEqual(1);
    const tracks = await page.evaluate(() => (window as any).__player.stream.getTracks().map((t: MediaStreamTrack) => t.readyState));
    expect(tracks.every((s: string) => s === 'ended')).toBe(true);
  });
}

test("the phone's sound reaches the player's stream through the worklet", async ({ page }) => {
  await open(page, '?closed');
  await startPlayer(page, true);
  const peak = await page.evaluate(async () => {
    const w = window as any;
    void w.__fake.sine(1000, 3);
    const track = w.__player.stream.getAudioTracks()[0];
    await new Promise((r) => setTimeout(r, 400));
    return w.nativeMedia.audioPeak(track, 800);
  });
  expect(Math.abs(peak.frequency - 1000), `peak at ${peak.frequency} Hz`).toBeLessThan(24);
  expect(peak.level).toBeGreaterThan(-30);
  expect(counter(await report(page), 'a')).toBeGreaterThan(10);
  // The worklet came from a same-origin asset file, not from a data: address.
  expect(served.requests.filter((p) => p.includes('worklet'))).toContainEqual(expect.stringMatching(/^\/assets\/airPlayPcm\.worklet-[\w-]+\.js$/));
});

test('an abort during the start cancels it and stops the session it started', async ({ page }) => {
  await open(page, '?closed');
  const outcome = await page.evaluate(async () => {
    const w = window as any;
    w.__fake.airplay.startGate = w.__fake.gate();
    const controller = new AbortController();
    const started = w.nativeMedia.startNativeAirPlayPlayer({ withAudio: true, monitorAudio: false, signal: controller.signal });
    while (w.__fake.airplay.starts.length === 0) await new Promise((r) => setTimeout(r, 10));
    controller.abort();
    w.__fake.airplay.startGate.open();
    return started.then(
      () => 'resolved',
      (e: Error) => e.message,
    );
  });
  expect(outcome).toBe('airplay_cancelled');
  await expect
    .poll(() => page.evaluate(() => ({ ...(window as any).__fake.airplay, startGate: null, wake: null })))
    .toMatchObject({ session: null, lastStop: 'client_stop' });
});
