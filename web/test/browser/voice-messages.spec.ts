// Voice and round-video messages between two members, with Chromium's fake camera and a fake
// microphone that plays a known tone: recorded and sent by one member, played by the other, the
// tone found by an analyser on what the page plays; what each member sees while the other types
// or records, and that it ends with their message; the limits that send on their own under the
// page's clock. Screenshots of both members' views in both languages.

import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';
import { expect, test } from './support/twoMembers';

const TONE_HZ = 660;

/** A 16-bit mono WAV of a steady tone, for the fake microphone. */
function toneWav(hz: number, seconds: number, rate = 48_000): Buffer {
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 0.6 * 32767), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const tonePath = join(tmpdir(), `quorvale-tone-${TONE_HZ}-${process.pid}.wav`);
writeFileSync(tonePath, toneWav(TONE_HZ, 6));

test.use({
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', `--use-file-for-fake-audio-capture=${tonePath}`],
  },
});
test.describe.configure({ timeout: 90_000 });

async function open(context: BrowserContext, path: string, lang: 'en' | 'ru'): Promise<Page> {
  await context.grantPermissions(['microphone', 'camera'], { origin: serviceOrigin });
  const page = await context.newPage();
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.addInitScript(listenToPlayback);
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  return page;
}

async function usernameOf(context: BrowserContext): Promise<string> {
  return ((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { username: string }).username;
}

interface Stored { id: string; attachmentName?: string; attachmentType?: string }

async function stored(context: BrowserContext, channelId: string): Promise<Stored[]> {
  const body = (await (await context.request.get(`${serviceOrigin}/api/channels/${channelId}/messages?limit=50`)).json()) as Stored[] | { messages: Stored[] };
  return Array.isArray(body) ? body : body.messages;
}

/**
 * Test-only probe, installed before the page's scripts: every playback element the page adds is
 * listened to through its captured stream while it plays, and the strongest frequency heard (and
 * its level) is kept on the window.
 */
function listenToPlayback(): void {
  const w = window as unknown as { __heard: { hz: number; level: number } };
  w.__heard = { hz: 0, level: -Infinity };
  const listen = (media: HTMLMediaElement) => {
    media.addEventListener('playing', () => {
      const stream = (media as HTMLMediaElement & { captureStream(): MediaStream }).captureStream();
      const attach = () => {
        if (stream.getAudioTracks().length === 0) return;
        stream.removeEventListener('addtrack', attach);
        const context = new AudioContext();
        const analyser = context.createAnalyser();
        analyser.fftSize = 4096;
        context.createMediaStreamSource(stream).connect(analyser);
        const bins = new Float32Array(analyser.frequencyBinCount);
        const timer = setInterval(() => {
          if (media.paused || media.ended || !media.isConnected) {
            clearInterval(timer);
            void context.close();
            return;
          }
          analyser.getFloatFrequencyData(bins);
          for (let b = 1; b < bins.length; b++) {
            if (bins[b]! > w.__heard.level) w.__heard = { hz: (b * context.sampleRate) / analyser.fftSize, level: bins[b]! };
          }
        }, 40);
      };
      stream.addEventListener('addtrack', attach);
      attach();
    }, { once: true });
  };
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of Array.from(change.addedNodes)) if (node instanceof HTMLMediaElement && node.getAttribute('aria-hidden') === 'true') listen(node);
    }
  }).observe(document, { childList: true, subtree: true });
  // Every device stream the page opens, to see that a recording lets go of it.
  const mics: MediaStream[] = [];
  (window as unknown as { __mics: MediaStream[] }).__mics = mics;
  const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await open(constraints);
    mics.push(stream);
    return stream;
  };
}

/** Device tracks the page opened that are still live. */
function liveDeviceTracks(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __mics: MediaStream[] }).__mics.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length);
}

async function heard(page: Page, play: () => Promise<void>): Promise<{ hz: number; level: number }> {
  await page.evaluate(() => {
    (window as unknown as { __heard: { hz: number; level: number } }).__heard = { hz: 0, level: -Infinity };
  });
  await play();
  const read = () => page.evaluate(() => (window as unknown as { __heard: { hz: number; level: number } }).__heard);
  await expect.poll(async () => (await read()).level).toBeGreaterThan(-60);
  return read();
}

const composer = (page: Page) => page.locator('[data-region="composer"]');
const indicator = (page: Page) => page.locator('[data-region="chat"] [data-region="typing"]');

test('a voice message and a round video are recorded by one member and played by the other; typing and recording show on the other side and end', async ({ twoMembers }, info) => {
  const m = await twoMembers('voice-msg');
  const general = m.channels.general!;
  const [annName, bobName] = [await usernameOf(m.annContext), await usernameOf(m.bobContext)];
  const ann = await open(m.annContext, `/s/${m.space.handle}/c/${general}`, 'en');
  const bob = await open(m.bobContext, `/s/${m.space.handle}/c/${general}`, 'ru');

  // Typing shows with its verb, and goes the moment the message arrives.
  await composer(bob).getByTestId('composer-input').pressSequentially('привет');
  await expect(indicator(ann)).toHaveText(`${bobName} is typing`);
  await expect(indicator(ann)).toHaveAttribute('aria-label', `${bobName} is typing`);
  await ann.screenshot({ path: info.outputPath('activity-typing-en.png') });
  await composer(bob).getByTestId('composer-input').press('Enter');
  const row = ann.locator('[data-message-id]').filter({ hasText: 'привет' });
  await expect(row).toBeVisible();
  expect(await indicator(ann).count()).toBe(0);

  // A 2 s voice message: the other side sees the recording while it runs.
  await composer(ann).getByTestId('record-button').click();
  await expect(composer(ann).getByTestId('recording-time')).toHaveText('0:00 / 5:00');
  await expect(indicator(bob)).toHaveText(`${annName} записывает голосовое сообщение`);
  await bob.screenshot({ path: info.outputPath('activity-recording-ru.png') });
  await expect(composer(ann).getByTestId('recording-time')).toHaveText('0:02 / 5:00', { timeout: 10_000 });
  expect(await liveDeviceTracks(ann)).toBe(1);
  await composer(ann).getByTestId('record-button').click();
  await expect(composer(ann).locator('[data-region="recording-strip"]')).toHaveCount(0);
  // The microphone is released once the recording is sent.
  await expect.poll(() => liveDeviceTracks(ann)).toBe(0);

  const voice = bob.getByTestId('voice-player');
  await expect(voice).toHaveCount(1);
  // Named with its length in whole seconds (the tap lands a moment after "0:02" shows), which the
  // other member reads as the duration before playing.
  const voiceName = (await stored(m.annContext, general)).at(-1)?.attachmentName ?? '';
  expect(voiceName).toMatch(/^voice-message-d[23]\.webm$/);
  await expect(voice.getByTestId('voice-time')).toHaveText(`0:0${/d(\d)/.exec(voiceName)![1]}`);
  // A member's recording ends with the message it made.
  await expect(indicator(bob)).toHaveCount(0);

  const sound = await heard(bob, async () => {
    await voice.getByTestId('voice-play').click();
    await expect(voice).toHaveAttribute('data-playing', 'true');
  });
  expect(Math.abs(sound.hz - TONE_HZ)).toBeLessThan(30);
  expect(sound.level).toBeGreaterThan(-60);
  await expect(voice.getByTestId('voice-time')).toHaveText(/^0:0\d \/ 0:0\d$/);
  await bob.screenshot({ path: info.outputPath('voice-message-ru.png') });
  await ann.screenshot({ path: info.outputPath('voice-message-en.png') });

  // A round video: the mode switch, the live preview, then the other side plays it.
  await composer(ann).getByTestId('record-mode').click();
  await composer(ann).getByTestId('record-button').click();
  const overlay = ann.locator('[data-region="circle-recorder"]');
  await expect(overlay).toBeVisible();
  await expect.poll(() => overlay.locator('video').evaluate((v: HTMLVideoElement) => v.videoWidth)).toBeGreaterThan(0);
  await ann.screenshot({ path: info.outputPath('circle-recording-en.png') });
  await expect(composer(ann).getByTestId('recording-time')).toHaveText('0:02 / 1:00', { timeout: 10_000 });
  expect(await liveDeviceTracks(ann)).toBeGreaterThan(0);
  await overlay.getByTestId('circle-send').click();
  await expect(overlay).toHaveCount(0);
  // The camera and the microphone are both let go.
  await expect.poll(() => liveDeviceTracks(ann)).toBe(0);
  const round = bob.getByTestId('round-player');
  await expect(round).toHaveCount(1);
  expect((await stored(m.annContext, general)).at(-1)?.attachmentName).toMatch(/^circle-message-d[23]\.webm$/);
  const roundSound = await heard(bob, async () => {
    await round.getByTestId('round-play').click();
    await expect(round).toHaveAttribute('data-playing', 'true');
    // The face is drawn from the playing element's square picture.
    // Playing is marked once play is asked for; the picture's size is known once its first frame is in.
    await expect.poll(() => bob.evaluate(() => document.querySelector<HTMLVideoElement>('body > video[aria-hidden="true"]')?.videoWidth)).toBe(720);
  });
  expect(Math.abs(roundSound.hz - TONE_HZ)).toBeLessThan(30);
  // Starting the voice message again stops the round video: one playback at a time.
  await voice.getByTestId('voice-play').click();
  await expect(round).not.toHaveAttribute('data-playing', 'true');
  await expect(bob.locator('body > video[aria-hidden="true"]')).toHaveCount(0);
  await bob.screenshot({ path: info.outputPath('round-video-ru.png') });
});

test('the limits send on their own: five minutes of voice and one minute of round video', async ({ context }) => {
  const space = await seedSpace('voice-limits');
  await signIn(context, space.ann);
  const general = (await channelIds(context.request, space.serverId)).general!;
  await context.grantPermissions(['microphone', 'camera'], { origin: serviceOrigin });
  const page = await context.newPage();
  await page.clock.install();
  await page.addInitScript(() => {
    localStorage.setItem('quorvale:lang', 'en');
    localStorage.setItem('quorvale:cookie-consent', '1');
  });
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${general}`);
  await expect(page.locator('[data-region="timeline"]')).toHaveAttribute('data-opened', /.+/);

  await composer(page).getByTestId('record-button').click();
  // A second of real recording first, so the recorder has written something before the jump.
  await expect(composer(page).getByTestId('recording-time')).toHaveText('0:01 / 5:00');
  await page.clock.fastForward('04:58');
  await expect(composer(page).getByTestId('recording-time')).toHaveText('4:59 / 5:00');
  await page.clock.fastForward('00:01');
  await expect(composer(page).locator('[data-region="recording-strip"]')).toHaveCount(0);
  await expect.poll(async () => (await stored(context, general)).at(-1)?.attachmentName).toBe('voice-message-d300.webm');

  await composer(page).getByTestId('record-mode').click();
  await composer(page).getByTestId('record-button').click();
  await expect(composer(page).getByTestId('recording-time')).toHaveText('0:01 / 1:00');
  await page.clock.fastForward('00:59');
  await expect(page.locator('[data-region="circle-recorder"]')).toHaveCount(0);
  await expect.poll(async () => (await stored(context, general)).at(-1)?.attachmentName).toBe('circle-message-d60.webm');
});

test('in a conversation a voice message is recorded from its composer, shows while recording, and its "listened" mark reaches the sender', async ({ twoMembers }, info) => {
  const m = await twoMembers('voice-dm');
  const sent = await m.annContext.request.post(`${serviceOrigin}/api/friends/request`, { data: { userId: m.bobId } });
  const { id } = (await sent.json()) as { id: string };
  expect((await m.bobContext.request.post(`${serviceOrigin}/api/friends/requests/${id}/accept`)).ok()).toBe(true);
  const nick = async (context: BrowserContext) => ((await (await context.request.get(`${serviceOrigin}/api/me`)).json()) as { nickname: string }).nickname;
  const [annNick, bobNick] = [await nick(m.annContext), await nick(m.bobContext)];
  const ann = await open(m.annContext, `/@${bobNick.toLowerCase()}`, 'en');
  const bob = await open(m.bobContext, `/@${annNick.toLowerCase()}`, 'ru');
  const dm = (page: Page) => page.locator('[data-region="dm"]');
  const dmIndicator = (page: Page) => dm(page).locator('[data-region="typing"]');

  await dm(bob).getByTestId('composer-input').pressSequentially('hi');
  await expect(dmIndicator(ann)).toHaveText(`${bobNick} is typing`);
  await dm(bob).getByTestId('composer-input').press('Enter');
  await expect(dm(ann).locator('[data-message-id]').filter({ hasText: 'hi' })).toBeVisible();
  expect(await dmIndicator(ann).count()).toBe(0);

  await dm(ann).getByTestId('record-button').click();
  await expect(dm(ann).getByTestId('recording-time')).toHaveText('0:01 / 5:00', { timeout: 10_000 });
  await expect(dmIndicator(bob)).toHaveText(`${annNick} записывает голосовое сообщение`);
  await dm(ann).getByTestId('record-button').click();

  const theirs = dm(bob).getByTestId('voice-player');
  await expect(theirs.getByTestId('voice-not-listened')).toBeVisible();
  await expect(dmIndicator(bob)).toHaveCount(0);
  const mine = dm(ann).getByTestId('voice-player');
  await expect(mine).toBeVisible();
  await expect(mine.getByTestId('voice-listened')).toHaveCount(0);
  await bob.screenshot({ path: info.outputPath('dm-voice-not-listened-ru.png') });

  const sound = await heard(bob, async () => {
    await theirs.getByTestId('voice-play').click();
    await expect(theirs).toHaveAttribute('data-playing', 'true');
  });
  expect(Math.abs(sound.hz - TONE_HZ)).toBeLessThan(30);
  await expect(theirs.getByTestId('voice-not-listened')).toHaveCount(0);
  await expect(mine.getByTestId('voice-listened')).toBeVisible();
  await ann.screenshot({ path: info.outputPath('dm-voice-listened-en.png') });
});
