// A voice call over a real media path: two members and the echo bot in one voice channel of the
// fake service, whose werift media server forwards everyone's sound. Hearing is measured (inbound
// bytes, the bot's 440 Hz tone found by an analyser on what the client plays), never assumed.
// Runs only where the network is loopback alone (the browser suite runs in its own namespace).

import type { BrowserContext, Page } from '@playwright/test';
import { channelIds, seedSpace, signIn, type Space } from './support/space';
import { CALL_BROWSER_ARGS, loopbackOnly, openPage, sentEnergy } from './support/calls';
import { expect, test } from './support/twoMembers';

const control = process.env.QUORVALE_E2E_CONTROL ?? '';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: CALL_BROWSER_ARGS,
  },
});
test.describe.configure({ timeout: 90_000 });

async function controlPost(path: string, body: unknown): Promise<unknown> {
  const answer = await fetch(`${control}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
  return answer.json();
}

function member(context: BrowserContext, space: Space, channelId: string): Promise<Page> {
  return openPage(context, `/s/${space.handle}/c/${channelId}`);
}

async function joinLounge(page: Page, lounge: string): Promise<void> {
  await page.locator(`[data-region="channel-sidebar"] [data-channel="${lounge}"]`).dblclick();
  await expect(page.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'joined');
}

/** Inbound audio bytes of the page's current peer connection. */
function inboundBytes(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    const pc = pcs[pcs.length - 1];
    if (!pc) return 0;
    let bytes = 0;
    (await pc.getStats()).forEach((s: { type: string; kind?: string; bytesReceived?: number }) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio') bytes += s.bytesReceived ?? 0;
    });
    return bytes;
  });
}

async function expectInboundGrowing(page: Page): Promise<void> {
  const before = await inboundBytes(page);
  await expect.poll(() => inboundBytes(page), { timeout: 20_000 }).toBeGreaterThan(before + 2000);
}

/** Peak frequency and level of what the client plays through its shared output element. */
function heard(page: Page): Promise<{ peakHz: number; level: number }> {
  return page.evaluate(async () => {
    const audios = (window as unknown as { __audios: HTMLAudioElement[] }).__audios;
    // The shared output element is the one fed by the call's mixing destination.
    const output = [...audios].reverse().find((a) => a.dataset.callOutput === 'true' && a.srcObject instanceof MediaStream);
    const stream = output?.srcObject as MediaStream | undefined;
    if (!stream) return { peakHz: 0, level: 0 };
    const ctx = new AudioContext();
    await ctx.resume();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 4096;
    ctx.createMediaStreamSource(stream).connect(analyser);
    await new Promise((r) => setTimeout(r, 600));
    const bins = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(bins);
    let peak = 0;
    for (let i = 1; i < bins.length; i++) if (bins[i]! > bins[peak]!) peak = i;
    const bytes = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(bytes);
    const level = Math.max(...bytes);
    await ctx.close();
    return { peakHz: (peak * ctx.sampleRate) / analyser.fftSize, level };
  });
}

/** Energy of the audio the page sends, from the sender's media-source statistics. */

test('two members and the bot share a call: they hear, speak, mute, turn sound off, rejoin and leave', async ({ twoMembers }) => {
  const { space, annContext, bobContext, channels, annId, bobId } = await twoMembers('voice');
  const lounge = channels.Lounge!;
  await controlPost('/voice/bot', { channelId: lounge, frequency: 440 });
  const ann = await member(annContext, space, channels.general!);
  const bob = await member(bobContext, space, channels.general!);

  await joinLounge(ann, lounge);
  await joinLounge(bob, lounge);

  // Both receive sound, and what Ann's client plays is the bot's tone.
  await expectInboundGrowing(ann);
  await expectInboundGrowing(bob);
  await expect.poll(async () => (await heard(ann)).peakHz, { timeout: 20_000 }).toBeGreaterThan(420);
  expect((await heard(ann)).peakHz).toBeLessThan(460);

  // The bot never stops: its speaking mark shows in both channel lists.
  for (const page of [ann, bob]) {
    await expect(page.locator(`[data-region="voice-occupants"] [data-user="echo-bot"]`)).toHaveAttribute('data-speaking', 'true', { timeout: 15_000 });
  }
  await expect(ann.locator(`[data-region="voice-occupants"] [data-user="${bobId}"]`)).toHaveCount(1);

  // Muting stops what Bob sends; the others see him muted.
  await expect.poll(async () => {
    const before = await sentEnergy(bob);
    await bob.waitForTimeout(400);
    return (await sentEnergy(bob)) - before;
  }, { timeout: 15_000 }).toBeGreaterThan(0);
  await bob.locator('[data-action="voice-mute"]').click();
  await expect(bob.locator('[data-region="voice-controls"]')).toHaveAttribute('data-muted', 'true');
  await expect.poll(async () => {
    const before = await sentEnergy(bob);
    await bob.waitForTimeout(600);
    return (await sentEnergy(bob)) - before;
  }, { timeout: 10_000 }).toBe(0);
  await expect(ann.locator(`[data-region="voice-occupants"] [data-user="${bobId}"] [aria-label="Microphone off"]`)).toHaveCount(1);

  // Turning sound off silences what Ann plays; turning it on brings the tone back.
  await ann.locator('[data-action="voice-deafen"]').click();
  await expect(ann.locator('[data-region="voice-controls"]')).toHaveAttribute('data-deafened', 'true');
  await expect.poll(async () => (await heard(ann)).level, { timeout: 10_000 }).toBe(0);
  await ann.locator('[data-action="voice-deafen"]').click();
  await expect.poll(async () => (await heard(ann)).peakHz, { timeout: 15_000 }).toBeGreaterThan(420);

  // A rejoin asked by the service keeps the voice session and brings sound back on a new connection.
  const framesBefore = (await (await fetch(`${control}/gateway/frames?userId=${annId}`)).json()) as Array<{ seq: number }>;
  const since = framesBefore.length > 0 ? framesBefore[framesBefore.length - 1]!.seq : 0;
  const pcsBefore = await ann.evaluate(() => (window as unknown as { __pcs: unknown[] }).__pcs.length);
  await controlPost('/voice/rejoin', { userId: annId });
  await expect.poll(() => ann.evaluate(() => (window as unknown as { __pcs: unknown[] }).__pcs.length), { timeout: 15_000 }).toBeGreaterThan(pcsBefore);
  const joins = async () => {
    const all = (await (await fetch(`${control}/gateway/frames?userId=${annId}`)).json()) as Array<{ direction: string; frame: { d?: { command?: string; payload?: Record<string, unknown> } } }>;
    return all.filter((f) => f.direction === 'in' && f.frame.d?.command === 'VOICE_JOIN').map((f) => f.frame.d!.payload!);
  };
  const all = await joins();
  const resumed = all.filter((p) => p.voice_resume === true);
  expect(resumed.length).toBeGreaterThan(0);
  expect(resumed[resumed.length - 1]!.voice_session_id).toBe(all[0]!.voice_session_id);
  expect(since).toBeGreaterThan(0);
  await expectInboundGrowing(ann);

  // A dropped voice socket comes back and at once resyncs over the still-connected media path.
  type Logged = { connectionId: number; direction: string; frame: { d?: { command?: string; payload?: Record<string, unknown> } } };
  const voiceFrames = async () => ((await (await fetch(`${control}/gateway/frames?userId=${annId}`)).json()) as Logged[])
    .filter((f) => f.direction === 'in' && f.frame.d?.command?.startsWith('VOICE_'));
  const oldConnection = (await voiceFrames()).at(-1)!.connectionId;
  const pcsAtDrop = await ann.evaluate(() => (window as unknown as { __pcs: unknown[] }).__pcs.length);
  await fetch(`${control}/gateway/drop`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ userId: annId, path: '/api/gateway/voice/connect' }) });
  const firstOnNewSocket = async () => (await voiceFrames()).find((f) => f.connectionId > oldConnection)?.frame.d;
  await expect.poll(async () => (await firstOnNewSocket())?.command, { timeout: 15_000 }).toBe('VOICE_RESYNC');
  expect((await firstOnNewSocket())!.payload!.voice_session_id).toBe(all[0]!.voice_session_id);
  expect(await ann.evaluate(() => (window as unknown as { __pcs: unknown[] }).__pcs.length)).toBe(pcsAtDrop);
  await expectInboundGrowing(ann);

  // Leaving closes Bob's connection and the others see him go.
  await bob.locator('[data-region="voice-island"] [data-action="leave"]').click();
  await expect(bob.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'idle');
  expect(await bob.evaluate(() => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    return pcs.map((pc) => pc.signalingState);
  })).toEqual(expect.arrayContaining(['closed']));
  expect(await bob.evaluate(() => (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs.every((pc) => pc.signalingState === 'closed'))).toBe(true);
  await expect(ann.locator(`[data-region="voice-occupants"] [data-user="${bobId}"]`)).toHaveCount(0);
  await ann.screenshot({ path: test.info().outputPath('voice-call.png') });
});

test('voice settings are stored and read back; push-to-talk sends only while the key is held', async ({ browser }) => {
  const space = await seedSpace('voiceset');
  const context = await browser.newContext();
  try {
    const channels = await (async () => {
      await signIn(context, space.ann);
      return channelIds(context.request, space.serverId);
    })();
    const page = await member(context, space, channels.general!);
    await page.locator('[data-action="open-settings"]').click();
    const dialog = page.locator('[data-region="voice-settings"]');
    await dialog.locator('[data-setting="pushToTalk"]').check();
    await dialog.locator('[data-setting="pushToTalkKey"]').click();
    await page.keyboard.press('KeyV');
    await expect(dialog.locator('[data-setting="pushToTalkKey"]')).toHaveAttribute('data-key', 'KeyV');
    await dialog.locator('[data-setting="callSounds"]').uncheck();
    await dialog.locator('[data-setting="micVolume"]').fill('120');
    await page.screenshot({ path: test.info().outputPath('voice-settings.png') });
    await page.locator('[data-action="settings-close"]').click();

    await page.reload();
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('vostrel_voice_settings'))) ?? '{}') as Record<string, unknown>;
    expect(stored).toMatchObject({ pushToTalk: true, pushToTalkKey: 'KeyV', callSounds: false, micVolume: 120, voiceEventSounds: true });
    await page.locator('[data-action="open-settings"]').click();
    await expect(dialog.locator('[data-setting="pushToTalk"]')).toBeChecked();
    await expect(dialog.locator('[data-setting="callSounds"]')).not.toBeChecked();
    await expect(dialog.locator('[data-setting="micVolume"]')).toHaveValue('120');
    await page.locator('[data-action="settings-close"]').click();

    // In a call the microphone is open only while the key is down.
    await joinLounge(page, channels.Lounge!);
    const micEnabled = () => page.evaluate(() => {
      const mics = (window as unknown as { __mics: MediaStream[] }).__mics;
      return mics[mics.length - 1]?.getAudioTracks()[0]?.enabled ?? null;
    });
    await expect.poll(micEnabled).toBe(false);
    await page.keyboard.down('KeyV');
    await expect.poll(micEnabled).toBe(true);
    await page.keyboard.up('KeyV');
    await expect.poll(micEnabled).toBe(false);
  } finally {
    await context.close();
  }
});
