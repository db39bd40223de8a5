// A microphone chosen in the settings during a call is what the other member hears from then on,
// not only after the next join. Two stand-in microphones play different tones; the other member's
// analyser tells which one arrives.

import type { BrowserContext, Page } from '@playwright/test';
import { CALL_BROWSER_ARGS, loopbackOnly, probes } from './support/calls';
import { expect, serviceOrigin, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

test.skip(!loopbackOnly, 'calls run in a private network namespace: npm run test:browser runs the suite in one');
test.use({ launchOptions: { executablePath: '/usr/bin/chromium', args: CALL_BROWSER_ARGS } });
test.describe.configure({ timeout: 90_000 });

const TONES = { 'tone-low': 330, 'tone-high': 880 };

/** Two extra microphones, each an oscillator of its own frequency; any other request is the browser's. */
function toneMicrophones(tones: Record<string, number>) {
  const devices = navigator.mediaDevices;
  const enumerate = devices.enumerateDevices.bind(devices);
  const gum = devices.getUserMedia.bind(devices);
  devices.enumerateDevices = async () => [
    ...(await enumerate()),
    ...Object.keys(tones).map((id) => ({ deviceId: id, groupId: id, kind: 'audioinput', label: `Tone ${id}`, toJSON: () => ({}) }) as MediaDeviceInfo),
  ];
  devices.getUserMedia = async (constraints) => {
    const audio = typeof constraints?.audio === 'object' ? constraints.audio : undefined;
    const wanted = audio?.deviceId && typeof audio.deviceId === 'object' && 'exact' in audio.deviceId ? String(audio.deviceId.exact) : '';
    const hz = tones[wanted];
    if (hz === undefined) return gum(constraints);
    const ctx = new AudioContext();
    const oscillator = ctx.createOscillator();
    oscillator.frequency.value = hz;
    const out = ctx.createMediaStreamDestination();
    oscillator.connect(out);
    oscillator.start();
    const track = out.stream.getAudioTracks()[0]!;
    const getSettings = track.getSettings.bind(track);
    track.getSettings = () => ({ ...getSettings(), deviceId: wanted });
    return out.stream;
  };
}

async function member(context: BrowserContext, path: string): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(toneMicrophones, TONES);
  await page.addInitScript(probes('en'), 'en');
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  return page;
}

/** The loudest frequency of what the page plays through the call's output element. */
function peakHeard(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const audios = (window as unknown as { __audios: HTMLAudioElement[] }).__audios;
    const output = [...audios].reverse().find((a) => a.dataset.callOutput === 'true' && a.srcObject instanceof MediaStream);
    if (!output) return 0;
    const ctx = new AudioContext();
    await ctx.resume();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 4096;
    ctx.createMediaStreamSource(output.srcObject as MediaStream).connect(analyser);
    await new Promise((r) => setTimeout(r, 600));
    const bins = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(bins);
    let peak = 1;
    for (let i = 1; i < bins.length; i++) if (bins[i]! > bins[peak]!) peak = i;
    await ctx.close();
    return (peak * ctx.sampleRate) / analyser.fftSize;
  });
}

test('changing the microphone during a call changes what the other member hears', async ({ browser }) => {
  const space = await seedSpace('micswap');
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    await signIn(annContext, space.ann);
    await signIn(bobContext, space.bob);
    const channels = await channelIds(annContext.request, space.serverId);
    const path = `/s/${space.handle}/c/${channels.general}`;
    const ann = await member(annContext, path);
    const bob = await member(bobContext, path);
    await ann.evaluate(() => localStorage.setItem('vostrel_voice_settings', JSON.stringify({ micDeviceId: 'tone-low' })));
    await ann.reload();
    await expect(ann.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
    for (const page of [ann, bob]) {
      await page.locator(`[data-region="channel-sidebar"] [data-channel="${channels.Lounge}"]`).dblclick();
      await expect(page.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'joined');
    }
    await expect.poll(() => peakHeard(bob), { timeout: 30_000 }).toBeGreaterThan(300);
    expect(Math.abs((await peakHeard(bob)) - TONES['tone-low'])).toBeLessThan(30);

    await ann.locator('[data-action="open-settings"]').click();
    const dialog = ann.locator('[data-region="settings-dialog"]');
    await dialog.locator('[data-setting="micDeviceId"]').selectOption('tone-high');
    await expect.poll(async () => Math.abs((await peakHeard(bob)) - TONES['tone-high']), { timeout: 20_000 }).toBeLessThan(30);
    // Still the same call: nobody left or joined for the switch.
    await expect(ann.locator('[data-region="voice-controls"]')).toHaveAttribute('data-state', 'joined');
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
