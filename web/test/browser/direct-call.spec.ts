// A direct call between two members over the fake service's media server: it rings on both sides
// (the tones found by an analyser on each page's sound output), is answered, each camera and a
// shared screen reach the other member's stage, and hanging up ends it for both, also while
// sharing; a member who signs out during a call leaves it; a call still running is joined again
// by the member's next page; a direct message sounds the message cue. Runs where the network is
// loopback alone (npm run test:browser).

import type { Page } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, openPage } from './support/calls';
import { serviceOrigin, shared } from './support/fake';
import { expect, test } from './support/twoMembers';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS }, viewport: { width: 1400, height: 900 }, actionTimeout: 30_000 });
test.describe.configure({ timeout: 240_000 });

/** Taps every connection into an audio context's output, so a test hears what the page plays. */
function tapOutputs() {
  const w = window as unknown as { __outputTaps: AnalyserNode[] };
  w.__outputTaps = [];
  const connect = AudioNode.prototype.connect as (this: AudioNode, target: AudioNode | AudioParam, ...rest: number[]) => AudioNode;
  AudioNode.prototype.connect = function (this: AudioNode, target: AudioNode | AudioParam, ...rest: number[]) {
    if (target instanceof AudioDestinationNode) {
      const ctx = target.context as BaseAudioContext & { __tap?: AnalyserNode };
      if (!ctx.__tap) {
        ctx.__tap = ctx.createAnalyser();
        ctx.__tap.fftSize = 4096;
        ctx.__tap.smoothingTimeConstant = 0;
        w.__outputTaps.push(ctx.__tap);
      }
      connect.call(this, ctx.__tap);
    }
    return connect.call(this, target, ...rest);
  } as typeof AudioNode.prototype.connect;
}

/** The tone frequencies (Hz, to the bin) the page plays loudly during `ms`. */
function tonesPlayed(page: Page, ms = 2600): Promise<number[]> {
  return page.evaluate(async (windowMs) => {
    const taps = (window as unknown as { __outputTaps: AnalyserNode[] }).__outputTaps;
    const found = new Set<number>();
    const end = performance.now() + windowMs;
    while (performance.now() < end) {
      for (const tap of taps) {
        const bins = new Float32Array(tap.frequencyBinCount);
        tap.getFloatFrequencyData(bins);
        const hz = tap.context.sampleRate / tap.fftSize;
        for (let i = 2; i < bins.length - 1; i++) {
          if (bins[i]! > -55 && bins[i]! >= bins[i - 1]! && bins[i]! >= bins[i + 1]!) found.add(Math.round(i * hz / 10) * 10);
        }
      }
      await new Promise((r) => setTimeout(r, 40));
    }
    return [...found].sort((a, b) => a - b);
  }, ms);
}

const near = (tones: number[], hz: number) => tones.some((f) => Math.abs(f - hz) <= 20);

/** Video frames decoded from the call so far, over every inbound video stream. */
function framesDecoded(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    let frames = 0;
    for (const pc of pcs) {
      if (pc.signalingState === 'closed') continue;
      (await pc.getStats()).forEach((s: { type: string; kind?: string; framesDecoded?: number }) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') frames += s.framesDecoded ?? 0;
      });
    }
    return frames;
  });
}

async function framesGrow(page: Page): Promise<void> {
  const before = await framesDecoded(page);
  await expect.poll(() => framesDecoded(page), { timeout: 30_000 }).toBeGreaterThan(before + 5);
}

const stage = (page: Page) => page.locator('[data-region="media-stage"]');
const callView = (page: Page) => page.locator('[data-region="dm-call"]');

async function open(context: Parameters<typeof openPage>[0], path: string, lang = 'en'): Promise<Page> {
  await context.addInitScript(tapOutputs);
  return openPage(context, path, lang);
}

test('a direct call rings, is answered, carries both cameras and a shared screen, and ends for both', async ({ twoMembers }, info) => {
  const { annContext, bobContext, annId, bobId } = await twoMembers('dmcall');
  const ann = await open(annContext, `/?dm=${encodeURIComponent(bobId)}`);
  const bob = await open(bobContext, '/', 'ru');
  await expect(ann.locator('[data-region="main"]')).toHaveAttribute('data-dm', bobId);

  // Ann's call rings with the waiting tone on her side and the ringing tone on Bob's.
  await ann.locator('[data-action="start-call"]').click();
  await expect(bob.locator(`[data-region="incoming-call"][data-caller="${annId}"]`)).toBeVisible({ timeout: 20_000 });
  await expect.poll(async () => { const t = await tonesPlayed(ann); return near(t, 440) && near(t, 480); }, { timeout: 20_000 }).toBe(true);
  await expect.poll(async () => { const t = await tonesPlayed(bob); return near(t, 800) && near(t, 1000); }, { timeout: 20_000 }).toBe(true);
  await ann.screenshot({ path: info.outputPath('dm-call-calling.png') });
  await expect(ann.locator('[data-region="dm-call-bar"]')).toHaveCount(0);

  // Answered, both tones stop and both sides are in the call.
  await bob.locator('[data-region="incoming-call"] [data-action="answer"]').click();
  await expect(bob.locator('[data-region="main"]')).toHaveAttribute('data-dm', annId);
  for (const page of [ann, bob]) await expect(callView(page)).toHaveAttribute('data-call', 'joined', { timeout: 20_000 });
  await expect(callView(ann)).toHaveAttribute('data-state', 'in-call', { timeout: 20_000 });
  await expect.poll(async () => { const t = await tonesPlayed(ann); return near(t, 440) || near(t, 480); }, { timeout: 10_000 }).toBe(false);
  expect(near(await tonesPlayed(bob), 800)).toBe(false);

  // Each camera reaches the other member's stage, and its frames are decoded there.
  // One after the other: each camera is seen on the other stage before the next goes on.
  for (const [page, other, id] of [[ann, bob, annId], [bob, ann, bobId]] as const) {
    await expect.poll(() => page.evaluate(() => (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs.at(-1)?.connectionState), { timeout: 45_000 }).toBe('connected');
    await page.locator('[data-action="dm-camera"]').click();
    await expect(stage(other).locator(`[data-tile="camera-${id}"]`)).toHaveCount(1, { timeout: 45_000 });
  }
  await framesGrow(ann);
  await framesGrow(bob);
  await ann.screenshot({ path: info.outputPath('dm-call-cameras.png') });

  // Bob shares his screen; it takes the spotlight on Ann's stage.
  await bob.locator('[data-action="dm-screen"]').click();
  await bob.locator('[data-region="share-chooser"] [data-option="no-sound"]').click();
  await expect(stage(ann)).toHaveAttribute('data-spotlight', `screen-${bobId}`, { timeout: 30_000 });
  await expect(stage(ann).locator(`[data-tile="screen-${bobId}"] [title="Current resolution"]`)).toHaveCount(1, { timeout: 20_000 });
  await framesGrow(ann);
  await ann.screenshot({ path: info.outputPath('dm-call-screen.png') });

  // Bob hangs up while sharing: he leaves the call, and the call is over for Ann too.
  await bob.locator('[data-action="dm-leave"]').click();
  for (const page of [ann, bob]) await expect(callView(page)).toHaveAttribute('data-call', 'none', { timeout: 20_000 });
  await expect(ann.locator('[data-region="dm-call-bar"]')).toHaveCount(0);
  expect(await bob.evaluate(() => (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs.every((pc) => pc.signalingState === 'closed'))).toBe(true);
});

test('a member who signs out during a call leaves it: nobody stays behind, after a reload neither', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, bobId } = await twoMembers('ghost');
  const lounge = channels.Lounge!;
  const ann = await openPage(annContext, `/s/${space.handle}/c/${lounge}`);
  const bob = await openPage(bobContext, `/s/${space.handle}/c/${lounge}`);
  for (const page of [ann, bob]) {
    await page.locator('[data-region="voice-island"] [data-action="join"]').click();
    await expect(page.locator('[data-region="voice-island"]')).toHaveAttribute('data-joined', 'true');
  }
  const bobInDock = ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`);
  await expect(bobInDock).toHaveCount(1, { timeout: 20_000 });

  // The island's red button leaves the call also while Bob shares his screen, and he joins again.
  await expect.poll(() => bob.evaluate(() => (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs.at(-1)?.connectionState), { timeout: 45_000 }).toBe('connected');
  await bob.locator('[data-action="voice-screen"]').click();
  await bob.locator('[data-region="share-chooser"] [data-option="no-sound"]').click();
  await expect(ann.locator('[data-region="media-stage"]')).toHaveAttribute('data-spotlight', `screen-${bobId}`, { timeout: 30_000 });
  await bob.locator('[data-region="voice-island"] [data-action="leave"]').click();
  await expect(bob.locator('[data-region="voice-island"]')).toHaveAttribute('data-joined', 'false');
  await expect(bobInDock).toHaveCount(0, { timeout: 3000 });
  await bob.locator('[data-region="voice-island"] [data-action="join"]').click();
  await expect(bobInDock).toHaveCount(1, { timeout: 20_000 });

  // Signing out says goodbye on the voice socket at once: sooner than the service's own grace
  // time for a socket that went away (5 s) would take Bob out.
  await bob.locator('[data-region="user-panel"] button[aria-expanded]').click();
  await bob.locator('[data-action="logout"]').click();
  await bob.locator('[data-action="logout-confirm"]').click();
  await expect(bob.locator('[data-region="shell"]')).toHaveCount(0);
  await expect(bobInDock).toHaveCount(0, { timeout: 3000 });
  await ann.reload();
  await expect(ann.locator('[data-region="voice-dock"]')).toBeVisible({ timeout: 20_000 });
  await expect(ann.locator(`[data-region="voice-dock"] [data-user="${bobId}"]`)).toHaveCount(0);
});

test('a direct call still running is joined again by the next page', async ({ twoMembers }) => {
  const { annContext, bobContext, annId, bobId } = await twoMembers('dmrestore');
  // A page that dies says no goodbye; the service keeps its place long enough to come back.
  await shared.gateway.settings({ detachGraceMs: 30_000 });
  try {
    const ann = await open(annContext, `/?dm=${encodeURIComponent(bobId)}`);
    const bob = await open(bobContext, '/');
    await ann.locator('[data-action="start-call"]').click();
    await expect(bob.locator(`[data-region="incoming-call"][data-caller="${annId}"]`)).toBeVisible({ timeout: 20_000 });

    await bob.locator('[data-region="incoming-call"] [data-action="answer"]').click();
    await expect(callView(ann)).toHaveAttribute('data-state', 'in-call', { timeout: 20_000 });

    // Bob's page goes away without its goodbye reaching the service (as a crash would); the page
    // he opens next, which he is looking at, joins the call again.
    await bob.evaluate(() => {
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (this: WebSocket, data: Parameters<WebSocket['send']>[0]) {
        if (typeof data === 'string' && data.includes('VOICE_LEAVE')) return;
        send.call(this, data);
      };
    });
    await bob.reload();
    await expect(bob.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
    await expect(bob.locator('[data-region="main"]')).toHaveAttribute('data-dm', annId, { timeout: 20_000 });
    await expect(callView(bob)).toHaveAttribute('data-state', 'in-call', { timeout: 20_000 });
    await expect(callView(ann)).toHaveAttribute('data-state', 'in-call');
  } finally {
    await shared.gateway.settings({ detachGraceMs: 5000 });
  }
});

test('a direct message that interrupts sounds the message cue; with message sounds off it is silent', async ({ twoMembers }) => {
  const { annContext, bobContext, annId } = await twoMembers('dmcue');
  const ann = await open(annContext, '/');
  const send = async (content: string) => {
    const answer = await bobContext.request.post(`${serviceOrigin}/api/dm/${encodeURIComponent(annId)}/messages`, { data: { content } });
    expect(answer.ok()).toBe(true);
  };
  const cue = async () => {
    const heard = tonesPlayed(ann, 1200);
    await send(`ping ${Date.now()}`);
    const tones = await heard;
    return near(tones, 880) && near(tones, 1180);
  };
  await expect.poll(cue, { timeout: 20_000 }).toBe(true);

  await ann.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem('vostrel_voice_settings') ?? '{}') as Record<string, unknown>;
    localStorage.setItem('vostrel_voice_settings', JSON.stringify({ ...stored, messageSounds: false }));
  });
  expect(await cue()).toBe(false);
});
