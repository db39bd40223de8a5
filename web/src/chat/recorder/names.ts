// How a recording is named and recorded: the name carries its kind and its length, so a row can
// show the duration before the file is read, and every client picks the same container.

export type RecordingKind = 'voice' | 'circle';

export interface RecordingFormat { mimeType: string; extension: string }

export const VOICE_LIMIT_S = 300;
export const CIRCLE_LIMIT_S = 60;
export const VOICE_AUDIO_BITS = 96_000;
export const CIRCLE_VIDEO_BITS = 2_400_000;
export const CIRCLE_AUDIO_BITS = 128_000;
export const CIRCLE_SIZE_PX = 720;
export const CIRCLE_FPS = 30;

const VOICE_FORMATS: readonly RecordingFormat[] = [
  { mimeType: 'audio/webm;codecs=opus', extension: '.webm' },
  { mimeType: 'audio/webm', extension: '.webm' },
  { mimeType: 'audio/mp4', extension: '.m4a' },
  { mimeType: 'audio/ogg;codecs=opus', extension: '.ogg' },
];

const WEBM_VIDEO: readonly RecordingFormat[] = [
  { mimeType: 'video/webm;codecs=vp9,opus', extension: '.webm' },
  { mimeType: 'video/webm;codecs=vp8,opus', extension: '.webm' },
  { mimeType: 'video/webm', extension: '.webm' },
];
const MP4_VIDEO: readonly RecordingFormat[] = [
  { mimeType: 'video/mp4;codecs=h264,aac', extension: '.mp4' },
  { mimeType: 'video/mp4', extension: '.mp4' },
];

export function isSafariLike(userAgent: string): boolean {
  return /iPad|iPhone|iPod|Safari/.test(userAgent) && !/Chrome|CriOS|Chromium|Edg|OPR|Firefox|FxiOS/.test(userAgent);
}

/** The first format the recorder supports; none means the recorder's default (written as WebM). */
export function pickFormat(kind: RecordingKind, supported: (mimeType: string) => boolean, userAgent = ''): RecordingFormat | null {
  const list = kind === 'voice' ? VOICE_FORMATS : isSafariLike(userAgent) ? [...MP4_VIDEO, ...WEBM_VIDEO] : [...WEBM_VIDEO, ...MP4_VIDEO];
  return list.find((format) => supported(format.mimeType)) ?? null;
}

/** The extension of a recorded type, for recorders that chose their own. */
export function extensionOfType(mimeType: string): string {
  const bare = mimeType.split(';')[0]!.trim().toLowerCase();
  if (bare === 'audio/mp4') return '.m4a';
  if (bare === 'audio/ogg') return '.ogg';
  if (bare === 'video/mp4') return '.mp4';
  return '.webm';
}

/** "voice-message-d7.webm": the kind, then the length in whole seconds (at least one). */
export function recordingName(kind: RecordingKind, elapsedMs: number, extension: string): string {
  const seconds = Math.max(1, Math.round(elapsedMs / 1000));
  return `${kind === 'voice' ? 'voice-message' : 'circle-message'}-d${seconds}${extension}`;
}

/** The length a voice message's name carries: the digits between its last "-d" and the extension. */
export function voiceNameDuration(name: string): number {
  const match = /-d(\d+)(?:\.[^.]*)?$/u.exec(name);
  return match ? Number(match[1]) : 0;
}

/** The length a round video's name carries: a number after a "d" that starts the name or follows a "-". */
export function circleNameDuration(name: string): number {
  const match = /(?:^|-)d(\d+(?:\.\d+)?)(?:\.[A-Za-z0-9]+)?$/u.exec(name);
  return match ? Number(match[1]) : 0;
}

/** Minutes, ":" and two-digit seconds; an unknown time is "–:––". */
export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '–:––';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The 36 bars of a voice message's waveform, 6 to 22 px, the same for the same name. */
export function waveformBars(seed: string): number[] {
  let h = 2166136261;
  for (let i = 0; i < seed.length; i++) h = Math.imul(h ^ seed.charCodeAt(i), 16777619) >>> 0;
  const bars: number[] = [];
  for (let i = 0; i < 36; i++) {
    h = Math.imul(h ^ (i + 1), 16777619) >>> 0;
    bars.push(6 + (h % 17));
  }
  return bars;
}
