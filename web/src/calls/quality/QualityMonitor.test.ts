import { describe, expect, it, vi } from 'vitest';
import type { ScreenSample, ScreenSampleResult } from '../share/screenShare';
import { FakePeer, FakeSender, FakeTrack } from '../share/testing';
import type { LinkStats } from './linkStats';
import { QualityMonitor, type QualityHost, type ScreenSampleSink } from './QualityMonitor';

function setup() {
  const pc = new FakePeer();
  let bytes = 0;
  const published: LinkStats[] = [];
  const reports: [string, LinkStats][] = [];
  let clock = 0;
  const intervals: (() => void)[] = [];
  let video: ScreenSampleSink | null = null;
  const host: QualityHost = {
    channelId: () => 'voice-1',
    peerConnection: () => pc.asPeer(),
    mediaLineKinds: () => new Map(),
    video: () => video,
    publish: (l) => void published.push(l),
    sendReport: (c, l) => void reports.push([c, l]),
  };
  pc.getStats = async () => {
    bytes += 5000;
    return new Map([
      ['a', { type: 'inbound-rtp', kind: 'audio', bytesReceived: bytes, packetsReceived: bytes / 100, packetsLost: 0, jitter: 0.005 }],
      ['p', { type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.05, availableOutgoingBitrate: 3_000_000 }],
    ]);
  };
  const monitor = new QualityMonitor(host, {
    now: () => clock,
    setInterval: (fn) => intervals.push(fn),
    clearInterval: () => void intervals.splice(0),
  });
  const tick = async (ms = 2000) => {
    clock += ms;
    for (const fn of intervals) fn();
    await vi.waitFor(() => expect((monitor as unknown as { running: boolean }).running).toBe(false));
  };
  return { pc, monitor, published, reports, tick, setVideo: (v: ScreenSampleSink) => (video = v), intervals };
}

describe('quality monitor', () => {
  it('samples at once and every 2 s; reports at most every 10 s', async () => {
    const { monitor, published, reports, tick } = setup();
    monitor.start();
    await vi.waitFor(() => expect(published).toHaveLength(1));
    for (let i = 0; i < 12; i++) await tick();
    expect(published).toHaveLength(13);
    expect(published.at(-1)).toMatchObject({ quality: 'good', rttMs: 50, inbound: { bitrateBps: 20_000, lossPct: 0 } });
    // At 0, 10 and 20 s of the 24 s sampled.
    expect(reports.map(([, l]) => l)).toHaveLength(3);
    expect(reports[0]![0]).toBe('voice-1');
  });

  it('a slow statistics read postpones the next sample; one finishing after the call ended is discarded', async () => {
    const { pc, monitor, published } = setup();
    let release!: () => void;
    const reads: number[] = [];
    pc.getStats = () => {
      reads.push(1);
      return new Promise((r) => (release = () => r(new Map())));
    };
    monitor.start();
    await monitor.sample();
    await monitor.sample();
    expect(reads).toHaveLength(1);
    monitor.stop();
    release();
    await new Promise((r) => setTimeout(r, 0));
    // Only the empty record published by stop().
    expect(published).toHaveLength(1);
    expect(published[0]!.quality).toBe('unknown');
  });

  it('no sample on a closed connection', async () => {
    const { pc, monitor, published } = setup();
    pc.connectionState = 'closed';
    monitor.start();
    await monitor.sample();
    expect(published).toHaveLength(0);
  });

  it('feeds the own screen’s sender statistics to the share and publishes its decisions', async () => {
    const { monitor, published, tick, setVideo } = setup();
    const sender = new FakeSender(null, [{ rid: 'h' }]);
    let sent = 0;
    sender.getStats = async () => {
      sent += 25_000;
      return new Map([['o', { type: 'outbound-rtp', kind: 'video', rid: 'h', bytesSent: sent, framesEncoded: sent / 1000, qualityLimitationReason: 'cpu' }]]);
    };
    const samples: ScreenSample[] = [];
    setVideo({
      screenStatsTargets: () => ({ videoSender: sender.asSender(), audioSender: null, video: new FakeTrack('video').asTrack(), audio: null, startedAt: 0 }),
      remoteScreenTrackIds: () => new Set(),
      onScreenSample: (s): ScreenSampleResult => {
        samples.push(s);
        return { adaptationLevel: 'balanced', firstFrameMs: 120, videoRecoveryAttempts: 1, audioRecoveryAttempts: 0 };
      },
    });
    monitor.start();
    await vi.waitFor(() => expect(published).toHaveLength(1));
    await tick();
    expect(samples.at(-1)).toMatchObject({ reason: 'cpu', bitrate: 100_000, framesEncoded: 25, availableOutgoingBitrate: 3_000_000, connected: true, signalingStable: true });
    expect(published.at(-1)!.screen).toMatchObject({ sharing: true, adaptationLevel: 'balanced', firstFrameMs: 120, videoRecoveryAttempts: 1, activeLayers: 1 });
  });
});
