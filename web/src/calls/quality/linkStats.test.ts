import { describe, expect, it } from 'vitest';
import { bitrate, LinkSampler, readConnectionStats, readScreenSenderStats } from './linkStats';

const ctx = { mediaLineKinds: new Map([['3', 'screen'], ['4', 'camera']]), remoteScreenTrackIds: new Set(['screen-track']) };

function report(o: { rtt?: number; avail?: number; bytesIn?: number; lost?: number; received?: number; jitter?: number; bytesOut?: number; remote?: Record<string, number> }) {
  const stats: Record<string, unknown>[] = [
    { type: 'candidate-pair', nominated: false, state: 'succeeded', currentRoundTripTime: 9 },
    { type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: o.rtt, availableOutgoingBitrate: o.avail },
  ];
  if (o.bytesIn !== undefined) stats.push({ type: 'inbound-rtp', kind: 'audio', bytesReceived: o.bytesIn, packetsLost: o.lost ?? 0, packetsReceived: o.received ?? 0, jitter: o.jitter });
  if (o.bytesOut !== undefined) stats.push({ type: 'outbound-rtp', kind: 'audio', bytesSent: o.bytesOut });
  if (o.remote) stats.push({ type: 'remote-inbound-rtp', kind: 'audio', ...o.remote });
  return stats;
}

const sample = (sampler: LinkSampler, at: number, stats: Record<string, unknown>[]) =>
  sampler.next({ at, connection: readConnectionStats(stats, ctx), screen: null, screenAudioMuted: false }).link;

describe('link statistics', () => {
  it('rates, loss and jitter from the second sample on; the server’s view of the sent audio', () => {
    const sampler = new LinkSampler();
    const first = sample(sampler, 0, report({ rtt: 0.0424, avail: 1_234_567.6, bytesIn: 1000, lost: 1, received: 100, jitter: 0.0126, bytesOut: 500 }));
    expect(first).toMatchObject({ rttMs: 42, inbound: { jitterMs: 13 }, quality: 'good' });
    expect(first.inbound.bitrateBps).toBeUndefined();
    expect(first.screen.availableOutgoingBitrateBps).toBe(1_234_568);

    const second = sample(
      sampler,
      2000,
      report({ rtt: 0.05, bytesIn: 11_000, lost: 4, received: 197, jitter: 0.02, bytesOut: 8500, remote: { fractionLost: 0.035, jitter: 0.0312, roundTripTime: 0.21 } }),
    );
    expect(second).toMatchObject({
      rttMs: 210, // the server's report replaces the pair's
      inbound: { bitrateBps: 40_000, lossPct: 3, jitterMs: 20 },
      outbound: { bitrateBps: 32_000 },
      lossPct: 3,
      jitterMs: 20,
      quality: 'fair',
    });
    expect(second.outbound.lossPct).toBeCloseTo(3.5);
    expect(second.outbound.jitterMs).toBeCloseTo(31.2);
  });

  it('a counter going backwards (a new stream) keeps the previous bitrate; absent values keep theirs', () => {
    const sampler = new LinkSampler();
    sample(sampler, 0, report({ rtt: 0.1, bytesIn: 10_000, received: 10 }));
    sample(sampler, 2000, report({ rtt: 0.1, bytesIn: 20_000, received: 20 }));
    const reset = sample(sampler, 4000, report({ bytesIn: 300, received: 1 }));
    expect(reset.inbound.bitrateBps).toBe(40_000);
    expect(reset.rttMs).toBe(100);
    expect(bitrate(10, 20, 1000)).toBeUndefined();
    expect(bitrate(20, 10, 0)).toBeUndefined();
    expect(bitrate(1010, 10, 1000)).toBe(8000);
  });

  it('no remote audio and no server reports stays "unknown"', () => {
    const sampler = new LinkSampler();
    sample(sampler, 0, [{ type: 'candidate-pair', nominated: true, state: 'succeeded' }]);
    expect(sample(sampler, 2000, [{ type: 'outbound-rtp', kind: 'audio', bytesSent: 10 }]).quality).toBe('unknown');
  });

  it('remote screens counted by media line or track; own screen senders counted per layer', () => {
    const conn = readConnectionStats(
      [
        { type: 'inbound-rtp', kind: 'video', mid: '3', bytesReceived: 100, framesDecoded: 10, framesDropped: 1, framesPerSecond: 30, freezeCount: 1, totalFreezesDuration: 0.5 },
        { type: 'inbound-rtp', kind: 'video', trackIdentifier: 'screen-track', bytesReceived: 50, framesDecoded: 5 },
        { type: 'inbound-rtp', kind: 'video', mid: '4', bytesReceived: 9999, framesDecoded: 999 },
      ],
      ctx,
    );
    expect(conn).toMatchObject({ screenIn: true, screenBytesReceived: 150, framesDecoded: 15, framesDroppedIn: 1, framesPerSecond: 30, freezeCount: 1, freezeSeconds: 0.5 });

    const sampler = new LinkSampler();
    const screen = (h: number, m: number, l: number, frames: number, audio: number, reason = 'none') =>
      readScreenSenderStats(
        [
          { type: 'media-source', kind: 'video', frames: frames + 5 },
          { type: 'outbound-rtp', kind: 'video', rid: 'h', bytesSent: h, framesEncoded: frames, qualityLimitationReason: reason },
          { type: 'outbound-rtp', kind: 'video', rid: 'm', bytesSent: m, framesEncoded: frames },
          { type: 'outbound-rtp', kind: 'video', rid: 'l', bytesSent: l, framesEncoded: frames },
        ],
        [{ type: 'outbound-rtp', kind: 'audio', bytesSent: audio }],
      );
    const step = (at: number, s: ReturnType<typeof screen>) => sampler.next({ at, connection: { inboundAudio: false, screenIn: false }, screen: s, screenAudioMuted: false });
    const a = step(0, screen(1000, 500, 0, 10, 100));
    expect(a.link.screen).toMatchObject({ sharing: true, activeLayers: 2, framesEncoded: 0 });
    const b = step(1000, screen(2000, 500, 0, 20, 200, 'bandwidth'));
    expect(b.link.screen).toMatchObject({ activeLayers: 1, framesEncoded: 30, bitrateBps: 8000, audioBitrateBps: 800, qualityLimitationReason: 'bandwidth', frozenWhileAudioContinues: false });
    expect(b.screenDeltas).toEqual({ framesEncoded: 30, framesDropped: 0 });
    // Sound keeps flowing while no frame is encoded: flagged from the second such sample.
    expect(step(2000, screen(2000, 500, 0, 20, 300)).link.screen.frozenWhileAudioContinues).toBe(false);
    expect(step(3000, screen(2000, 500, 0, 20, 400)).link.screen.frozenWhileAudioContinues).toBe(true);
    expect(step(4000, screen(2100, 500, 0, 21, 500)).link.screen.frozenWhileAudioContinues).toBe(false);
  });
});
