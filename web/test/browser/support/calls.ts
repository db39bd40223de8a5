// Two members in calls for the call-view specs: Chromium's fake camera and microphone, probes on
// every peer connection and audio element, and what a page hears measured by an analyser.

import type { BrowserContext, Page } from '@playwright/test';
import { networkInterfaces } from 'node:os';
import { expect, serviceOrigin } from './fake';

export const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');

// The namespace has loopback alone, and Chromium gathers no loopback candidates unless told to.
export const CALL_BROWSER_ARGS = [
  '--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required',
  '--allow-loopback-in-peer-connection',
];

/** Test-only probes, installed before the page's own scripts; also fixes the page's language. */
export function probes(lang: string) {
  return (language: string) => {
    const w = window as unknown as Record<string, unknown[]>;
    w.__pcs = [];
    w.__audios = [];
    const Peer = window.RTCPeerConnection;
    window.RTCPeerConnection = class extends Peer {
      constructor(config?: RTCConfiguration) {
        super(config);
        w.__pcs!.push(this);
      }
    } as typeof RTCPeerConnection;
    w.__mics = [];
    const gum = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      const stream = await gum(c);
      w.__mics!.push(stream);
      return stream;
    };
    const Element = window.Audio;
    window.Audio = function (src?: string) {
      const element = new Element(src);
      w.__audios!.push(element);
      return element;
    } as unknown as typeof Audio;
    localStorage.setItem('quorvale:lang', language);
    localStorage.setItem('quorvale:cookie-consent', '1');
  };
}

export async function openPage(context: BrowserContext, path: string, lang = 'en'): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(probes(lang), lang);
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected', { timeout: 20_000 });
  return page;
}

/** Energy of the audio the page sends, from its sender's media-source statistics. */
export function sentEnergy(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const pcs = (window as unknown as { __pcs: RTCPeerConnection[] }).__pcs;
    const pc = pcs[pcs.length - 1];
    if (!pc) return 0;
    let energy = 0;
    (await pc.getStats()).forEach((s: { type: string; kind?: string; totalAudioEnergy?: number }) => {
      if (s.type === 'media-source' && s.kind === 'audio') energy += s.totalAudioEnergy ?? 0;
    });
    return energy;
  });
}

/** How loud the call sounds in the page over a window of `ms`: the highest analyser bin seen. */
export function loudestHeard(page: Page, ms = 1500): Promise<number> {
  return page.evaluate(async (windowMs) => {
    const audios = (window as unknown as { __audios: HTMLAudioElement[] }).__audios;
    const output = [...audios].reverse().find((a) => a.dataset.callOutput === 'true' && a.srcObject instanceof MediaStream);
    const stream = output?.srcObject as MediaStream | undefined;
    if (!stream) return 0;
    const ctx = new AudioContext();
    await ctx.resume();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    ctx.createMediaStreamSource(stream).connect(analyser);
    const bytes = new Uint8Array(analyser.frequencyBinCount);
    let loudest = 0;
    const end = performance.now() + windowMs;
    while (performance.now() < end) {
      await new Promise((r) => setTimeout(r, 50));
      analyser.getByteFrequencyData(bytes);
      loudest = Math.max(loudest, ...bytes);
    }
    await ctx.close();
    return loudest;
  }, ms);
}
