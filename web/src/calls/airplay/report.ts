// The player's counters and the one-line report that goes to the console and into the wizard.

export interface AirPlayStats {
  cause: string;
  elapsedMs: number;
  batches: number;
  maxBatch: number;
  videoPackets: number;
  audioPackets: number;
  framesDrawn: number;
  shedVideo: number;
  maxDecodeQueue: number;
  frameWidth: number;
  frameHeight: number;
  skippedFrames: number;
  shedAudio: number;
  audioUnderruns: number;
  audioBufferedMs: number;
  heldForKey: number;
  unconfigured: number;
  sourceGaps: number;
  shared: boolean;
}

export function emptyStats(): AirPlayStats {
  return {
    cause: '',
    elapsedMs: 0,
    batches: 0,
    maxBatch: 0,
    videoPackets: 0,
    audioPackets: 0,
    framesDrawn: 0,
    shedVideo: 0,
    maxDecodeQueue: 0,
    frameWidth: 0,
    frameHeight: 0,
    skippedFrames: 0,
    shedAudio: 0,
    audioUnderruns: 0,
    audioBufferedMs: 0,
    heldForKey: 0,
    unconfigured: 0,
    sourceGaps: 0,
    shared: false,
  };
}

export function formatReport(s: AirPlayStats): string {
  return [
    s.cause || 'unknown',
    `${(s.elapsedMs / 1000).toFixed(1)}s`,
    `v${s.videoPackets}`,
    `a${s.audioPackets}`,
    `f${s.framesDrawn}`,
    `${s.frameWidth}x${s.frameHeight}`,
    `b${s.batches}/${s.maxBatch}`,
    `dq${s.maxDecodeQueue}`,
    `skip${s.skippedFrames}`,
    `shed${s.shedAudio}`,
    `underrun${s.audioUnderruns}`,
    `abuf${Math.round(s.audioBufferedMs)}ms`,
    `renderSkip${s.shedVideo}`,
    `held${s.heldForKey}`,
    `unconf${s.unconfigured}`,
    `gaps${s.sourceGaps}`,
    s.shared ? 'shared' : 'preview',
  ].join(' ');
}

const ENDED_PREFIX = 'airplay_ended:';

/** The short cause a failure is reported with. */
export function causeOf(error: unknown): string {
  const text = error instanceof Error ? error.message : error == null ? '' : String(error);
  if (!text) return 'unknown';
  if (text.startsWith(ENDED_PREFIX)) return `ended:${text.slice(ENDED_PREFIX.length)}`;
  return text.slice(0, 64);
}
