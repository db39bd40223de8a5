// Camera and screen share over a real media path: two members in one voice channel of the fake
// service, whose werift media server forwards one simulcast layer of each video to each viewer.
// What arrives is measured from the receiving page's own statistics (frames decoded, frame size),
// never assumed. Runs only where the network is loopback alone (the browser suite runs in its own
// namespace).

import { networkInterfaces } from 'node:os';
import type { BrowserContext, Page } from '@playwright/test';
import { serviceOrigin } from './support/fake';
import type { Space } from './support/space';
import { expect, test } from './support/twoMembers';

const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const control = process.env.QUORVALE_E2E_CONTROL ?? '';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    // Fake devices stand in for the camera and for the picked display (a 2560×1440 "screen" when asked for 1440p).
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--allow-loopback-in-peer-connection'],
  },
  viewport: { width: 1400, height: 900 },
});
test.describe.configure({ timeout: 150_000 });

// Test-only probe: every peer connection the client makes.
const PROBES = () => {
  const w = window as unknown as { __pcs: RTCPeerConnection[] };
  w.__pcs = [];
  const Peer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Peer {
    constructor(config?: RTCConfiguration) {
      super(config);
      w.__pcs.push(this);
    }
  } as typeof RTCPeerConnection;
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
};

async function member(context: BrowserContext, space: Space, channelId: string, settings?: Record<string, unknown>): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(PROBES);
  if (settings) await page.addInitScript((s) => localStorage.setItem('vostrel_voice_settings', JSON.stringify(s)), settings);
  await page.goto(`${serviceOrigin}/s/${space.handle}/c/${channelId}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  return page;
}

async function joinLounge(page: Page, lounge: string): Promise<void> {
  await page.locator(`[data-region="channel-sidebar"] [data-channel="${lounge}"]`).dblclick();
  await expect(page.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'joined');
}

interface SenderView {
  kind: string;
  track: { width?: number; height?: number } | null;
  encodings: Array<{ rid?: string; active: boolean; scaleResolutionDownBy?: number; maxBitrate?: number; maxFramerate?: number }>;
  /** Outbound layers: rid (or "") → frame width and bytes sent. */
  layers: Record<string, { frameWidth?: number; frameHeight?: number; bytesSent: number }>;
}

/** The call connection's video senders with their parameters and per-layer statistics. */
function videoSenders(page: Page): Promise<SenderView[]> {
  return page.evaluate(async () => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    const pc = pcs[pcs.length - 1];
    if (!pc) return [];
    const out = [];
    for (const sender of pc.getSenders()) {
      if (sender.track?.kind !== 'video') continue;
      const layers: Record<string, { frameWidth?: number; frameHeight?: number; bytesSent: number }> = {};
      (await sender.getStats()).forEach((s: Record<string, unknown>) => {
        if (s.type === 'outbound-rtp') layers[String(s.rid ?? '')] = { frameWidth: s.frameWidth as number, frameHeight: s.frameHeight as number, bytesSent: (s.bytesSent as number) ?? 0 };
      });
      const settings = sender.track.getSettings();
      out.push({
        kind: sender.track.contentHint,
        track: { width: settings.width, height: settings.height },
        encodings: sender.getParameters().encodings.map((e) => ({ rid: e.rid, active: e.active !== false, scaleResolutionDownBy: e.scaleResolutionDownBy, maxBitrate: e.maxBitrate, maxFramerate: e.maxFramerate })),
        layers,
      });
    }
    return out;
  });
}

/** Inbound video of the call connection: per stream, frames decoded and the decoded frame size. */
function inboundVideo(page: Page): Promise<Array<{ trackIdentifier: string; framesDecoded: number; frameWidth?: number; frameHeight?: number }>> {
  return page.evaluate(async () => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    const pc = pcs[pcs.length - 1];
    if (!pc) return [];
    const out: Array<{ trackIdentifier: string; framesDecoded: number; frameWidth?: number; frameHeight?: number }> = [];
    (await pc.getStats()).forEach((s: Record<string, unknown>) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') {
        out.push({ trackIdentifier: String(s.trackIdentifier), framesDecoded: (s.framesDecoded as number) ?? 0, frameWidth: s.frameWidth as number, frameHeight: s.frameHeight as number });
      }
    });
    return out;
  });
}

/** The size of the picture a tile's video element shows, once it plays. */
function tileVideoSize(page: Page, kind: 'camera' | 'screen'): Promise<[number, number]> {
  return page.locator(`[data-region="media-stage"] [data-kind="${kind}"] video`).first().evaluate((v: HTMLVideoElement) => [v.videoWidth, v.videoHeight] as [number, number]);
}

/** Frames decoded for the stream a tile shows, and its decoded size. */
async function tileInbound(page: Page, kind: 'camera' | 'screen') {
  const trackId = await page.locator(`[data-region="media-stage"] [data-kind="${kind}"] video`).first().evaluate((v: HTMLVideoElement) => (v.srcObject as MediaStream | null)?.getVideoTracks()[0]?.id ?? '');
  return (await inboundVideo(page)).find((s) => s.trackIdentifier === trackId);
}

/** The quality reports a member's client sent, with the time the service received each. */
async function qualityReports(userId: string): Promise<Array<{ at: number; payload: Record<string, unknown> }>> {
  const frames = (await (await fetch(`${control}/gateway/frames?userId=${userId}`)).json()) as Array<{ direction: string; at: string; frame: { d?: { command?: string; payload?: Record<string, unknown> } } }>;
  return frames.filter((f) => f.direction === 'in' && f.frame.d?.command === 'VOICE_QUALITY_REPORT').map((f) => ({ at: Date.parse(f.at), payload: f.frame.d!.payload! }));
}

async function decodesGrowing(page: Page, kind: 'camera' | 'screen'): Promise<void> {
  await expect.poll(async () => (await tileInbound(page, kind))?.framesDecoded ?? 0, { timeout: 30_000 }).toBeGreaterThan(0);
  const before = (await tileInbound(page, kind))!.framesDecoded;
  await expect.poll(async () => (await tileInbound(page, kind))?.framesDecoded ?? 0, { timeout: 15_000 }).toBeGreaterThan(before + 5);
}

test('camera and screen share reach the other member; simulcast layers follow what the viewer asks for', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, annId } = await twoMembers('share');
  const lounge = channels.Lounge!;
  const ann = await member(annContext, space, lounge, { screenResolution: '1440', screenFps: 30, screenContentMode: 'auto', screenTopLayerPriority: false });
  const bob = await member(bobContext, space, lounge);
  await joinLounge(ann, lounge);
  await joinLounge(bob, lounge);

  // Camera: three layers from the browser; Bob's tile decodes one of them at that layer's size.
  await ann.locator('[data-action="voice-camera"]').click();
  await expect(ann.locator('[data-action="voice-camera"]')).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(async () => (await videoSenders(ann)).map((s) => s.encodings.map((e) => [e.rid, e.scaleResolutionDownBy, e.maxBitrate])), { timeout: 15_000 }).toEqual([
    [['h', 1, 1_200_000], ['m', 2, 450_000], ['l', 4, 150_000]],
  ]);
  await expect(bob.locator('[data-region="media-stage"] [data-kind="camera"] video')).toHaveCount(1, { timeout: 30_000 });
  await decodesGrowing(bob, 'camera');
  const camIn = (await tileInbound(bob, 'camera'))!;
  const camOut = (await videoSenders(ann))[0]!.layers;
  expect(Object.values(camOut).map((l) => l.frameWidth)).toContain(camIn.frameWidth);
  await expect.poll(() => tileVideoSize(bob, 'camera')).toEqual([camIn.frameWidth, camIn.frameHeight]);

  // Camera off: its sender goes and Bob's tile with it.
  await ann.locator('[data-action="voice-camera"]').click();
  await expect(bob.locator('[data-region="media-stage"] [data-kind="camera"]')).toHaveCount(0, { timeout: 20_000 });
  await expect.poll(async () => (await videoSenders(ann)).length).toBe(0);

  // Screen share of a 2560×1440 display: layers h, m, l at scales 1, 2, 3.
  await ann.locator('[data-action="voice-screen"]').click();
  const chooser = ann.locator('[data-region="share-chooser"]');
  await expect(chooser).toBeVisible();
  if ((await chooser.getAttribute('data-step')) === 'source') await chooser.getByText('Computer screen or window').click();
  await ann.screenshot({ path: test.info().outputPath('share-chooser.png') });
  await chooser.locator('[data-option="no-sound"]').click();
  await expect(ann.locator('[data-action="voice-screen"]')).toHaveAttribute('aria-pressed', 'true');
  const screenSender = async () => (await videoSenders(ann)).find((s) => s.encodings.length === 3);
  await expect.poll(async () => (await screenSender())?.encodings.map((e) => [e.rid, e.scaleResolutionDownBy, e.maxBitrate, e.maxFramerate]), { timeout: 15_000 }).toEqual([
    ['h', 1, 5_500_000, 30],
    ['m', 2, 2_000_000, 30],
    ['l', 3, 500_000, 24],
  ]);
  expect((await screenSender())!.track).toEqual({ width: 2560, height: 1440 });
  await expect(bob.locator('[data-region="media-stage"] [data-kind="screen"] video')).toHaveCount(1, { timeout: 30_000 });
  await decodesGrowing(bob, 'screen');

  // Bob asks for 360p: the server forwards layer "l" alone and tells Ann, whose "h" and "m" go inactive.
  for (const [quality, rid] of [['360', 'l'], ['720', 'm']] as const) {
    await bob.locator('[data-region="media-stage"] [data-kind="screen"] select').first().selectOption(quality);
    await expect.poll(async () => (await screenSender())?.encodings.map((e) => [e.rid, e.active]), { timeout: 20_000 }).toEqual(
      ['h', 'm', 'l'].map((r) => [r, r === rid]),
    );
    const layer = async () => (await screenSender())!.layers[rid]!;
    await expect.poll(async () => (await layer()).frameWidth ?? 0, { timeout: 20_000 }).toBeGreaterThan(0);
    await expect.poll(async () => {
      const [inbound, out] = [await tileInbound(bob, 'screen'), await layer()];
      return inbound && [inbound.frameWidth, inbound.frameHeight].join('x') === [out.frameWidth, out.frameHeight].join('x');
    }, { timeout: 30_000 }).toBe(true);
    // The inactive layers no longer grow.
    const idle = ['h', 'm', 'l'].filter((r) => r !== rid);
    const before = (await screenSender())!.layers;
    await bob.waitForTimeout(1500);
    const after = (await screenSender())!.layers;
    for (const r of idle) expect(after[r]?.bytesSent ?? 0).toBeLessThan((before[r]?.bytesSent ?? 0) + 2000);
    await decodesGrowing(bob, 'screen');
  }
  const inbound = (await tileInbound(bob, 'screen'))!;
  expect([inbound.frameWidth, inbound.frameHeight]).toEqual([1280, 720]);
  await bob.screenshot({ path: test.info().outputPath('share-viewer.png') });

  // Ann's client reported the call's quality, never twice within 10 s, and said it was sharing.
  // The second report is due 10 s into the call, which a quick run reaches before it.
  await expect.poll(async () => (await qualityReports(annId)).length, { timeout: 30_000 }).toBeGreaterThan(1);
  const reports = await qualityReports(annId);
  // Received times carry the socket's and a loaded machine's jitter (9.1 s seen), so this only tells
  // 10 s reports from the 2 s samples; the exact spacing is the quality monitor's own unit test.
  for (let i = 1; i < reports.length; i++) expect(reports[i]!.at - reports[i - 1]!.at).toBeGreaterThan(6000);
  expect(reports.some((r) => r.payload.screen_sharing === true && r.payload.screen_adaptation_level !== undefined)).toBe(true);

  // Stopping the share removes it for Bob.
  await ann.locator('[data-action="voice-screen"]').click();
  await expect(bob.locator('[data-region="media-stage"] [data-kind="screen"]')).toHaveCount(0, { timeout: 20_000 });
});
