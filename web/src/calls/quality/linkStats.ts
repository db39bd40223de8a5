// The link statistics of a call: one sample of the peer connection's statistics turned into rates,
// loss, jitter and round-trip time, with the counters of the previous sample kept for the deltas.

import type { AdaptationLevel } from '../share/encodings';
import { gradeLink, type LinkQuality } from './grade';

export interface DirectionStats {
  bitrateBps?: number | undefined;
  lossPct?: number | undefined;
  jitterMs?: number | undefined;
}

export interface ScreenLinkStats {
  sharing: boolean;
  bitrateBps?: number | undefined;
  audioBitrateBps?: number | undefined;
  audioMuted: boolean;
  availableOutgoingBitrateBps?: number | undefined;
  qualityLimitationReason: string;
  framesEncoded: number;
  framesDropped: number;
  activeLayers: number;
  adaptationLevel: AdaptationLevel;
  firstFrameMs?: number | undefined;
  frozenWhileAudioContinues: boolean;
  videoRecoveryAttempts: number;
  audioRecoveryAttempts: number;
  receiving: boolean;
  inboundBitrateBps?: number | undefined;
  framesDecoded: number;
  decodeDrops: number;
  framesPerSecond: number;
  freezeCount: number;
  freezeDurationMs: number;
}

export interface LinkStats {
  rttMs?: number | undefined;
  inbound: DirectionStats;
  outbound: DirectionStats;
  lossPct?: number | undefined;
  jitterMs?: number | undefined;
  quality: LinkQuality;
  screen: ScreenLinkStats;
}

export function emptyScreenStats(): ScreenLinkStats {
  return {
    sharing: false,
    audioMuted: false,
    qualityLimitationReason: 'none',
    framesEncoded: 0,
    framesDropped: 0,
    activeLayers: 0,
    adaptationLevel: 'high',
    frozenWhileAudioContinues: false,
    videoRecoveryAttempts: 0,
    audioRecoveryAttempts: 0,
    receiving: false,
    framesDecoded: 0,
    decodeDrops: 0,
    framesPerSecond: 0,
    freezeCount: 0,
    freezeDurationMs: 0,
  };
}

export function emptyLinkStats(): LinkStats {
  return { inbound: {}, outbound: {}, quality: 'unknown', screen: emptyScreenStats() };
}

// --- reading one statistics report ---------------------------------------------------------------

type Stat = Record<string, unknown> & { type?: string; id?: string };

const n = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const sum = (a: number | undefined, b: unknown) => (n(b) === undefined ? a : (a ?? 0) + (b as number));
const ms = (seconds: unknown): number | undefined => {
  const s = n(seconds);
  return s !== undefined && s > 0 ? Math.max(1, Math.round(s * 1000)) : undefined;
};

export interface ReadContext {
  /** Media line id → kind ("screen", "camera", …) from the latest track map. */
  mediaLineKinds: ReadonlyMap<string, string>;
  /** Track ids of the remote screen streams. */
  remoteScreenTrackIds: ReadonlySet<string>;
}

/** Counters of one connection report, before any delta. */
export interface ConnectionCounters {
  rttMs?: number | undefined;
  availableOutgoing?: number | undefined;
  inboundAudio: boolean;
  inboundJitterMs?: number | undefined;
  packetsLost?: number | undefined;
  packetsReceived?: number | undefined;
  bytesReceived?: number | undefined;
  screenIn: boolean;
  screenBytesReceived?: number | undefined;
  framesDecoded?: number | undefined;
  framesDroppedIn?: number | undefined;
  framesPerSecond?: number | undefined;
  freezeCount?: number | undefined;
  freezeSeconds?: number | undefined;
  audioBytesSent?: number | undefined;
  remoteLossPct?: number | undefined;
  remoteJitterMs?: number | undefined;
  remoteRttMs?: number | undefined;
}

function each(report: Iterable<Stat> | { forEach(cb: (s: Stat) => void): void }): Stat[] {
  const out: Stat[] = [];
  if (typeof (report as { forEach?: unknown }).forEach === 'function') (report as { forEach(cb: (s: Stat) => void): void }).forEach((s) => out.push(s));
  else for (const s of report as Iterable<Stat>) out.push(s);
  return out;
}

export type StatsReportLike = Iterable<Stat> | { forEach(cb: (s: Stat) => void): void };

export function readConnectionStats(report: StatsReportLike, ctx: ReadContext): ConnectionCounters {
  const out: ConnectionCounters = { inboundAudio: false, screenIn: false };
  const all = each(report);
  for (const s of all) {
    const kind = s.kind ?? s.mediaType;
    if (s.type === 'candidate-pair' && s.nominated === true && s.state === 'succeeded') {
      out.rttMs = ms(s.currentRoundTripTime);
      const avail = n(s.availableOutgoingBitrate);
      if (avail !== undefined) out.availableOutgoing = Math.max(0, Math.round(avail));
    } else if (s.type === 'inbound-rtp' && kind === 'audio') {
      out.inboundAudio = true;
      const j = n(s.jitter);
      if (j !== undefined) out.inboundJitterMs = Math.max(out.inboundJitterMs ?? 0, Math.round(j * 1000));
      out.packetsLost = sum(out.packetsLost, s.packetsLost);
      out.packetsReceived = sum(out.packetsReceived, s.packetsReceived);
      out.bytesReceived = sum(out.bytesReceived, s.bytesReceived);
    } else if (s.type === 'inbound-rtp' && kind === 'video') {
      const byLine = typeof s.mid === 'string' && ctx.mediaLineKinds.get(s.mid) === 'screen';
      const byTrack = typeof s.trackIdentifier === 'string' && ctx.remoteScreenTrackIds.has(s.trackIdentifier);
      if (!byLine && !byTrack) continue;
      out.screenIn = true;
      out.screenBytesReceived = sum(out.screenBytesReceived, s.bytesReceived);
      out.framesDecoded = sum(out.framesDecoded, s.framesDecoded);
      out.framesDroppedIn = sum(out.framesDroppedIn, s.framesDropped);
      out.framesPerSecond = sum(out.framesPerSecond, s.framesPerSecond);
      out.freezeCount = sum(out.freezeCount, s.freezeCount);
      out.freezeSeconds = sum(out.freezeSeconds, s.totalFreezesDuration);
    } else if (s.type === 'outbound-rtp' && kind === 'audio') {
      out.audioBytesSent = sum(out.audioBytesSent, s.bytesSent);
    } else if (s.type === 'remote-inbound-rtp' && kind === 'audio') {
      const f = n(s.fractionLost);
      if (f !== undefined) out.remoteLossPct = Math.max(out.remoteLossPct ?? 0, Math.max(0, f * 100));
      const j = n(s.jitter);
      if (j !== undefined) out.remoteJitterMs = Math.max(out.remoteJitterMs ?? 0, j * 1000);
      const rtt = ms(s.roundTripTime);
      if (rtt !== undefined) out.remoteRttMs = rtt;
    }
  }
  return out;
}

/** Counters of the own screen's senders. */
export interface ScreenCounters {
  sourceFrames?: number | undefined;
  bytesSent?: number | undefined;
  framesEncoded?: number | undefined;
  framesDropped?: number | undefined;
  /** Bytes sent per outbound stream, for counting the layers that move. */
  streamBytes: Map<string, number>;
  reason: string;
  audioBytesSent?: number | undefined;
}

export function readScreenSenderStats(video: StatsReportLike | null, audio: StatsReportLike | null): ScreenCounters {
  const out: ScreenCounters = { streamBytes: new Map(), reason: 'none' };
  for (const s of video ? each(video) : []) {
    if (s.type === 'media-source' && (s.kind ?? 'video') === 'video') out.sourceFrames = n(s.frames) ?? out.sourceFrames;
    if (s.type !== 'outbound-rtp' || (s.kind ?? s.mediaType) !== 'video') continue;
    out.bytesSent = sum(out.bytesSent, s.bytesSent);
    out.framesEncoded = sum(out.framesEncoded, s.framesEncoded);
    out.framesDropped = sum(out.framesDropped, s.framesDropped);
    const key = typeof s.rid === 'string' ? s.rid : String(s.ssrc ?? s.id ?? out.streamBytes.size);
    out.streamBytes.set(key, n(s.bytesSent) ?? 0);
    if (typeof s.qualityLimitationReason === 'string' && s.qualityLimitationReason !== 'none') out.reason = s.qualityLimitationReason;
  }
  for (const s of audio ? each(audio) : []) {
    if (s.type === 'outbound-rtp' && (s.kind ?? s.mediaType) === 'audio') out.audioBytesSent = sum(out.audioBytesSent, s.bytesSent);
  }
  return out;
}

// --- deltas between samples ----------------------------------------------------------------------

/** (bytes − previous) × 8 × 1000 ÷ elapsed, rounded; absent for unknown values, no elapsed time or a reset counter. */
export function bitrate(bytes: number | undefined, previous: number | undefined, elapsedMs: number): number | undefined {
  if (bytes === undefined || previous === undefined || !(elapsedMs > 0) || bytes < previous) return undefined;
  return Math.round(((bytes - previous) * 8 * 1000) / elapsedMs);
}

const delta = (now: number | undefined, prev: number | undefined) => (now === undefined || prev === undefined ? 0 : Math.max(0, now - prev));

export interface SampleInput {
  at: number;
  connection: ConnectionCounters;
  /** Present while the member shares a screen. */
  screen: ScreenCounters | null;
  screenAudioMuted: boolean;
}

/** The screen fields the share itself decides (adaptation level, recoveries, first frame). */
export type ShareFields = Pick<ScreenLinkStats, 'adaptationLevel' | 'firstFrameMs' | 'videoRecoveryAttempts' | 'audioRecoveryAttempts'>;

export interface SampleStep {
  link: LinkStats;
  /** Frames encoded and dropped since the last sample, for the share's adaptation. */
  screenDeltas: { framesEncoded: number; framesDropped: number } | null;
}

export class LinkSampler {
  private prev: SampleInput | null = null;
  private last: LinkStats = emptyLinkStats();
  private frozenRun = 0;

  reset(): void {
    this.prev = null;
    this.last = emptyLinkStats();
    this.frozenRun = 0;
  }

  current(): LinkStats {
    return this.last;
  }

  next(input: SampleInput): SampleStep {
    const prev = this.prev;
    const c = input.connection;
    const p = prev?.connection;
    const elapsed = prev ? input.at - prev.at : 0;
    const keep = this.last;

    let inLoss: number | undefined;
    if (c.inboundAudio && p) {
      const lost = (c.packetsLost ?? 0) - (p.packetsLost ?? 0);
      const received = (c.packetsReceived ?? 0) - (p.packetsReceived ?? 0);
      if (lost >= 0 && received >= 0 && lost + received > 0) inLoss = Math.round((lost / (received + lost)) * 1000) / 10;
    }
    const inbound: DirectionStats = {
      bitrateBps: (p ? bitrate(c.bytesReceived, p.bytesReceived, elapsed) : undefined) ?? keep.inbound.bitrateBps,
      lossPct: inLoss ?? keep.inbound.lossPct,
      jitterMs: c.inboundJitterMs ?? keep.inbound.jitterMs,
    };
    const outbound: DirectionStats = {
      bitrateBps: (p ? bitrate(c.audioBytesSent, p.audioBytesSent, elapsed) : undefined) ?? keep.outbound.bitrateBps,
      lossPct: c.remoteLossPct ?? keep.outbound.lossPct,
      jitterMs: c.remoteJitterMs ?? keep.outbound.jitterMs,
    };
    const rttMs = c.remoteRttMs ?? c.rttMs ?? keep.rttMs;

    const screen = emptyScreenStats();
    screen.availableOutgoingBitrateBps = c.availableOutgoing;
    let screenDeltas: SampleStep['screenDeltas'] = null;
    const s = input.screen;
    const ps = prev?.screen ?? null;
    if (s) {
      screen.sharing = true;
      screen.audioMuted = input.screenAudioMuted;
      screen.qualityLimitationReason = s.reason;
      if (ps) {
        screen.bitrateBps = bitrate(s.bytesSent, ps.bytesSent, elapsed);
        screen.audioBitrateBps = bitrate(s.audioBytesSent, ps.audioBytesSent, elapsed);
      }
      screen.framesEncoded = delta(s.framesEncoded, ps?.framesEncoded);
      screen.framesDropped = delta(s.framesDropped, ps?.framesDropped);
      screen.activeLayers = [...s.streamBytes].filter(([key, bytes]) => {
        const before = ps?.streamBytes.get(key);
        return before === undefined ? bytes > 0 : bytes > before;
      }).length;
      const audioGrew = ps !== null && s.audioBytesSent !== undefined && ps.audioBytesSent !== undefined && s.audioBytesSent > ps.audioBytesSent;
      this.frozenRun = audioGrew && screen.framesEncoded === 0 ? this.frozenRun + 1 : 0;
      screen.frozenWhileAudioContinues = this.frozenRun >= 2;
      screenDeltas = { framesEncoded: screen.framesEncoded, framesDropped: screen.framesDropped };
    } else {
      this.frozenRun = 0;
    }
    if (c.screenIn) {
      screen.receiving = true;
      if (p) screen.inboundBitrateBps = bitrate(c.screenBytesReceived, p.screenBytesReceived, elapsed);
      screen.framesDecoded = delta(c.framesDecoded, p?.framesDecoded);
      screen.decodeDrops = delta(c.framesDroppedIn, p?.framesDroppedIn);
      screen.framesPerSecond = c.framesPerSecond ?? 0;
      screen.freezeCount = delta(c.freezeCount, p?.freezeCount);
      screen.freezeDurationMs = Math.round(delta(c.freezeSeconds, p?.freezeSeconds) * 1000);
    }

    const link: LinkStats = {
      rttMs,
      inbound,
      outbound,
      lossPct: inbound.lossPct,
      jitterMs: inbound.jitterMs,
      quality: gradeLink({ rttMs, inLoss: inbound.lossPct, inJitter: inbound.jitterMs, outLoss: outbound.lossPct, outJitter: outbound.jitterMs }),
      screen,
    };
    this.prev = input;
    this.last = link;
    return { link, screenDeltas };
  }

  /** The share's own fields, known only after its adaptation ran on this sample. */
  withShare(share: ShareFields): LinkStats {
    this.last = { ...this.last, screen: { ...this.last.screen, ...share } };
    return this.last;
  }
}
