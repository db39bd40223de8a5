// Samples the call's peer connection every 2 s while in a call: link statistics for the views,
// the screen share's adaptation and stall recovery, and a report to the server at most every 10 s.

import type { ScreenSample, ScreenSampleResult, ScreenStatsTargets } from '../share/screenShare';
import {
  emptyLinkStats,
  LinkSampler,
  readConnectionStats,
  readScreenSenderStats,
  type LinkStats,
  type ScreenCounters,
  type StatsReportLike,
} from './linkStats';

export const SAMPLE_INTERVAL_MS = 2000;
export const REPORT_INTERVAL_MS = 10_000;

/** The video half, as far as sampling needs it. */
export interface ScreenSampleSink {
  screenStatsTargets(): ScreenStatsTargets | null;
  remoteScreenTrackIds(): ReadonlySet<string>;
  onScreenSample(sample: ScreenSample): ScreenSampleResult | null;
}

export interface QualityHost {
  channelId(): string | null;
  peerConnection(): RTCPeerConnection | null;
  /** Media line id → kind from the latest track map. */
  mediaLineKinds(): ReadonlyMap<string, string>;
  video(): ScreenSampleSink | null;
  publish(link: LinkStats): void;
  sendReport(channelId: string, link: LinkStats): void;
}

export interface MonitorClock {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const browserClock: MonitorClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export class QualityMonitor {
  private readonly sampler = new LinkSampler();
  private timer: unknown = null;
  private running = false;
  private generation = 0;
  private lastReportAt = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly host: QualityHost,
    private readonly clock: MonitorClock = browserClock,
  ) {}

  get link(): LinkStats {
    return this.sampler.current();
  }

  /** The call is up: sample now and every 2 s. */
  start(): void {
    if (this.timer !== null) return;
    this.generation++;
    this.sampler.reset();
    this.lastReportAt = Number.NEGATIVE_INFINITY;
    this.timer = this.clock.setInterval(() => void this.sample(), SAMPLE_INTERVAL_MS);
    void this.sample();
  }

  /** The call ended: the statistics go back to the empty record; a sample still running is discarded. */
  stop(): void {
    if (this.timer !== null) this.clock.clearInterval(this.timer);
    this.timer = null;
    this.generation++;
    this.running = false;
    this.sampler.reset();
    this.host.publish(emptyLinkStats());
  }

  async sample(): Promise<void> {
    if (this.running || this.timer === null) return;
    const pc = this.host.peerConnection();
    if (!pc || pc.connectionState === 'closed' || pc.signalingState === 'closed') return;
    const generation = this.generation;
    this.running = true;
    try {
      const video = this.host.video();
      const targets = video?.screenStatsTargets() ?? null;
      let report: StatsReportLike;
      let screen: ScreenCounters | null = null;
      try {
        report = (await pc.getStats()) as unknown as StatsReportLike;
        if (targets) {
          const [v, a] = await Promise.all([
            targets.videoSender ? targets.videoSender.getStats().catch(() => null) : null,
            targets.audioSender ? targets.audioSender.getStats().catch(() => null) : null,
          ]);
          screen = readScreenSenderStats(v as StatsReportLike | null, a as StatsReportLike | null);
        }
      } catch {
        return;
      }
      if (generation !== this.generation) return;

      const at = this.clock.now();
      const connection = readConnectionStats(report, {
        mediaLineKinds: this.host.mediaLineKinds(),
        remoteScreenTrackIds: video?.remoteScreenTrackIds() ?? new Set(),
      });
      const audio = targets?.audio ?? null;
      const step = this.sampler.next({ at, connection, screen, screenAudioMuted: audio !== null && audio.readyState === 'live' && audio.muted });
      let link = step.link;
      if (video && screen && step.screenDeltas) {
        const result = video.onScreenSample({
          now: at,
          connected: pc.connectionState === 'connected',
          signalingStable: pc.signalingState === 'stable',
          availableOutgoingBitrate: connection.availableOutgoing,
          bitrate: link.screen.bitrateBps,
          reason: screen.reason,
          framesEncoded: step.screenDeltas.framesEncoded,
          framesDropped: step.screenDeltas.framesDropped,
          framesEncodedTotal: screen.framesEncoded,
          bytesSentTotal: screen.bytesSent,
          sourceFrames: screen.sourceFrames,
          audioBytesSentTotal: screen.audioBytesSent,
        });
        if (result) link = this.sampler.withShare(result);
      }
      this.host.publish(link);
      const channelId = this.host.channelId();
      if (channelId && at - this.lastReportAt >= REPORT_INTERVAL_MS) {
        this.lastReportAt = at;
        this.host.sendReport(channelId, link);
      }
    } finally {
      if (generation === this.generation) this.running = false;
    }
  }
}
