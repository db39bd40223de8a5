// Stall detection for the shared screen: a video or audio track whose sender stops moving bytes is
// re-applied to its sender, and a share stuck for long enough rejoins the call. Pure counters,
// fed once per statistics sample.

export interface TrackStall {
  stuck: number;
  attempts: number;
  lastRecoveryAt: number;
  bytes: number | null;
  frames: number | null;
}

export interface StallState {
  video: TrackStall;
  audio: TrackStall;
  sourceFrames: number | null;
  lastRejoinAt: number;
}

const track = (): TrackStall => ({ stuck: 0, attempts: 0, lastRecoveryAt: 0, bytes: null, frames: null });

export function initialStall(): StallState {
  return { video: track(), audio: track(), sourceFrames: null, lastRejoinAt: 0 };
}

export interface StallSample {
  now: number;
  startedAt: number;
  connected: boolean;
  signalingStable: boolean;
  reason: string;
  videoLive: boolean;
  videoMuted: boolean;
  /** The media source's frame counter, when the platform reports it. */
  sourceFrames?: number | undefined;
  videoBytesSent?: number | undefined;
  framesEncoded?: number | undefined;
  audioLive: boolean;
  audioBytesSent?: number | undefined;
}

export interface StallStep {
  state: StallState;
  recoverVideo: boolean;
  recoverAudio: boolean;
  rejoin: boolean;
}

const WARM_UP_MS = 8000;
const RECOVERY_GAP_MS = 15_000;
const REJOIN_GAP_MS = 60_000;
const RECOVER_EVERY = 5;
const REJOIN_AT = 15;

const num = (n: number | undefined): number | null => (typeof n === 'number' && Number.isFinite(n) ? n : null);

interface Counters {
  bytes: number | null;
  frames: number | null;
}

function count(prev: TrackStall, now: Counters, expected: boolean, held: boolean): TrackStall {
  const next = { ...prev, bytes: now.bytes, frames: now.frames };
  const wentBack =
    (now.bytes !== null && prev.bytes !== null && now.bytes < prev.bytes) ||
    (now.frames !== null && prev.frames !== null && now.frames < prev.frames);
  const progressed =
    (now.bytes !== null && prev.bytes !== null && now.bytes > prev.bytes) ||
    (now.frames !== null && prev.frames !== null && now.frames > prev.frames);
  if (!expected || wentBack || progressed) next.stuck = 0;
  else if (!held) next.stuck = prev.stuck + 1;
  return next;
}

function due(t: TrackStall, now: number): boolean {
  return t.stuck >= RECOVER_EVERY && t.stuck % RECOVER_EVERY === 0 && (t.lastRecoveryAt === 0 || now - t.lastRecoveryAt >= RECOVERY_GAP_MS);
}

export function checkScreenStall(prev: StallState, s: StallSample): StallStep {
  const sourceFrames = num(s.sourceFrames);
  const sourceIdle = sourceFrames !== null && prev.sourceFrames !== null && sourceFrames <= prev.sourceFrames && !s.videoMuted;
  const warmingUp = s.now - s.startedAt < WARM_UP_MS;
  const afterRecovery = (t: TrackStall) => t.lastRecoveryAt !== 0 && s.now - t.lastRecoveryAt < RECOVERY_GAP_MS;

  let video = count(
    prev.video,
    { bytes: num(s.videoBytesSent), frames: num(s.framesEncoded) },
    s.videoLive && !sourceIdle && s.connected,
    warmingUp || afterRecovery(prev.video) || s.reason === 'bandwidth',
  );
  let audio = count(
    prev.audio,
    { bytes: num(s.audioBytesSent), frames: null },
    s.audioLive && s.connected,
    warmingUp || afterRecovery(prev.audio),
  );

  let rejoin = false;
  let lastRejoinAt = prev.lastRejoinAt;
  if (
    (video.stuck >= REJOIN_AT || audio.stuck >= REJOIN_AT) &&
    s.connected &&
    s.signalingStable &&
    (lastRejoinAt === 0 || s.now - lastRejoinAt >= REJOIN_GAP_MS)
  ) {
    rejoin = true;
    lastRejoinAt = s.now;
    video = { ...video, stuck: 0 };
    audio = { ...audio, stuck: 0 };
  }

  const recoverVideo = !rejoin && due(video, s.now);
  if (recoverVideo) video = { ...video, attempts: video.attempts + 1, lastRecoveryAt: s.now };
  const recoverAudio = !rejoin && due(audio, s.now);
  if (recoverAudio) audio = { ...audio, attempts: audio.attempts + 1, lastRecoveryAt: s.now };

  return { state: { video, audio, sourceFrames, lastRejoinAt }, recoverVideo, recoverAudio, rejoin };
}
