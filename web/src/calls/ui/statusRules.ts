// What the island and the dock say and how they move: status texts, the mascot's signal, the wave
// and the avatar outlines, each decided from the call's flags alone.

import type { CompanionSignal } from '../../brand';

export type Severity = 'ok' | 'warn' | 'error';
export type PingClass = 'good' | 'warn' | 'bad' | 'offline';

export const QUIET_AFTER_MS = 45_000;
export const REACTION_EMOJI = ['👍', '👏', '😂', '🎉', '❤️', '😮', '🤔', '👎'] as const;

export interface SignalInput {
  joining: boolean;
  joined: boolean;
  joinError: string;
  severity: Severity;
  sleepy: boolean;
  someoneLive: boolean;
  deafened: boolean;
  muted: boolean;
  hasMic: boolean;
  speaking: boolean;
  othersSpeaking: boolean;
  chatRecording?: boolean;
  typing?: boolean;
  notice?: boolean;
}

/** The mascot's signal: the first condition that holds wins. */
export function mascotSignal(s: SignalInput): CompanionSignal {
  if (s.joining) return 'checking';
  if (s.joinError || s.severity === 'error') return 'network_bad';
  if (s.severity === 'warn') return 'network_warn';
  if (s.sleepy) return 'sleepy';
  if (s.someoneLive) return 'uploading';
  if (s.deafened) return 'deafened';
  if (s.muted || (s.joined && !s.hasMic)) return 'muted';
  if (s.speaking) return 'speaking';
  if (s.othersSpeaking) return 'listening';
  if (s.chatRecording) return 'recording';
  if (s.typing) return 'typing';
  if (s.notice || s.joined) return 'connected';
  return 'idle';
}

export interface Wave { speed: number; strength: number }

export interface IslandWaveInput {
  sleepy: boolean;
  ping: PingClass;
  speaking: boolean;
  othersSpeaking: boolean;
  chatRecording: boolean;
  live: boolean;
  typing: boolean;
  notice: boolean;
}

export function islandWave(w: IslandWaveInput): Wave {
  if (w.sleepy) return { speed: 2400, strength: 0.18 };
  if (w.ping === 'bad' || w.ping === 'offline') return { speed: 540, strength: 1 };
  if (w.speaking) return { speed: 620, strength: 0.64 };
  if (w.othersSpeaking) return { speed: 920, strength: 0.64 };
  if (w.chatRecording) return { speed: 640, strength: 0.82 };
  if (w.live) return { speed: 760, strength: 0.72 };
  if (w.typing) return { speed: 760, strength: 0.7 };
  if (w.notice) return { speed: 880, strength: 0.56 };
  return { speed: 1380, strength: 0.34 };
}

/** Whether the island's glow shows: while something is happening in the call or the chat. */
export function islandWaveMoves(w: IslandWaveInput): boolean {
  if (w.sleepy) return false;
  return w.ping === 'bad' || w.ping === 'offline' || w.speaking || w.othersSpeaking || w.chatRecording || w.live || w.typing || w.notice;
}

export interface DockWaveInput { sleepy: boolean; ping: PingClass; speaking: boolean; othersSpeaking: boolean; live: boolean }

export function dockWave(w: DockWaveInput): Wave {
  const speed = w.sleepy ? 2400 : w.ping === 'bad' || w.ping === 'offline' ? 520 : w.ping === 'warn' ? 780 : w.speaking ? 620 : w.othersSpeaking ? 960 : 1320;
  const strength = w.sleepy ? 0.18 : w.speaking ? 1 : w.othersSpeaking ? 0.62 : w.live ? 0.72 : w.ping === 'bad' ? 0.46 : w.ping === 'offline' ? 0.28 : 0.36;
  return { speed, strength };
}

/** The dock's glow shows while someone speaks, is live or the link is poor. */
export function dockWaveMoves(w: DockWaveInput): boolean {
  if (w.sleepy) return false;
  return w.ping !== 'good' || w.speaking || w.othersSpeaking || w.live;
}

// Signals that tell of a state that holds, the mascot rests in: a quiet or muted call, and
// speaking or listening, which the avatars' outlines and the glow show for as long as they last (a
// loop of the same motion all that time would show nothing new and keep the page drawing).
const RESTING_SIGNALS: ReadonlySet<CompanionSignal> = new Set(['idle', 'connected', 'muted', 'deafened', 'sleepy', 'speaking', 'listening']);

/** Whether the mascot of the island or the dock plays its signal's motion (a few times) for this signal. */
export function mascotMoves(signal: CompanionSignal): boolean {
  return !RESTING_SIGNALS.has(signal);
}

/** The dock's ping bar: 16 % without a measurement, else shorter as the ping grows, 14..100 %. */
export function pingFill(ms: number | null): number {
  if (ms === null || !Number.isFinite(ms)) return 16;
  return Math.min(100, Math.max(14, Math.round(100 - ms / 4)));
}

export interface IslandStatusInput {
  joining: boolean;
  joinError: string;
  joined: boolean;
  speaking: boolean;
  othersSpeaking: boolean;
  someoneLive: boolean;
  participantCount: number;
}

/** The island's status line as a dictionary key and its values. */
export function islandStatus(s: IslandStatusInput): [string, Record<string, unknown>?] {
  if (s.joining) return ['voiceArea.connecting'];
  if (s.joinError) return ['voiceArea.statusJoinFailed'];
  if (s.joined) {
    if (s.speaking) return ['voiceArea.youSpeaking'];
    if (s.othersSpeaking) return ['voiceArea.talking'];
    if (s.someoneLive) return ['voiceArea.liveNow'];
    return ['voiceArea.inVoice'];
  }
  return s.participantCount > 0 ? ['voiceArea.inChannelCount', { count: s.participantCount }] : ['voiceArea.voiceChannel'];
}

export interface DockStatusInput {
  joining: boolean;
  joined: boolean;
  canJoin: boolean;
  speaking: boolean;
  othersSpeaking: boolean;
  ownScreen: boolean;
  ownCamera: boolean;
  /** Live users other than oneself. */
  othersLive: number;
  quiet: boolean;
  alone: boolean;
  deafened: boolean;
}

export function dockStatus(s: DockStatusInput): [string, Record<string, unknown>?] {
  if (s.joining) return ['voiceArea.connecting'];
  if (!s.joined) return [s.canJoin ? 'voiceArea.voiceChannel' : 'voiceArea.noVoiceAccess'];
  if (s.speaking) return ['voiceArea.youSpeaking'];
  if (s.othersSpeaking) return ['voiceArea.talkingNow'];
  if (s.ownScreen) return ['voiceArea.youScreenSharing'];
  if (s.ownCamera) return ['voiceArea.cameraOnState'];
  if (s.othersLive === 1) return ['voiceArea.liveNow'];
  if (s.othersLive > 1) return ['voiceArea.liveNowCount', { count: s.othersLive }];
  if (s.quiet && s.alone) return ['voiceArea.quietChannel'];
  if (s.quiet) return ['voiceArea.allQuiet'];
  if (s.deafened) return ['voiceArea.youMuted'];
  return ['voiceArea.youInChannelState'];
}

export function emptyChannelText(joining: boolean): string {
  return joining ? 'voiceArea.checkingNetwork' : 'voiceArea.nobodyYet';
}

export interface SleepyInput {
  people: number;
  joined: boolean;
  joinError: string;
  quiet: boolean;
  deafened: boolean;
  someoneLive: boolean;
}

export function islandSleepy(s: SleepyInput): boolean {
  if (s.people === 0) return true;
  if (s.joined && !s.joinError && s.quiet) return true;
  return s.joined && s.deafened && !s.someoneLive;
}

export function dockSleepy(s: Omit<SleepyInput, 'joinError'> & { speaking: boolean }): boolean {
  if (s.people === 0) return true;
  if (s.joined && s.quiet && !s.speaking && !s.someoneLive) return true;
  return s.joined && s.deafened && !s.someoneLive;
}

export type Outline = 'muted' | 'speaking' | 'live';

export function outlineColor(state: { muted: boolean; deafened: boolean; speaking: boolean }): string {
  if (state.muted || state.deafened) return 'rgba(239,68,68,.85)';
  if (state.speaking) return 'rgba(163,214,95,.95)';
  return 'rgba(191,176,255,.95)';
}

export interface AvatarTitleInput {
  name: string;
  self: boolean;
  screen: boolean;
  camera: boolean;
  micOff: boolean;
  deafened: boolean;
  canFocus: boolean;
}

/** The dock avatar's title: name, then what the user is doing, then what a click does. */
export function dockAvatarTitle(a: AvatarTitleInput, t: (key: string) => string): string {
  const parts = [a.self ? `${a.name}${t('voiceArea.youSuffix')}` : a.name];
  if (a.screen) parts.push(t('voiceArea.liveLc'));
  if (a.camera) parts.push(t('voiceArea.cameraOnLc'));
  if (a.micOff) parts.push(t('voiceArea.micOffLc'));
  if (a.deafened) parts.push(t('voiceArea.deafenedLc'));
  if ((a.screen || a.camera) && a.canFocus) parts.push(t('voiceArea.jumpToStream'));
  else if (!a.self) parts.push(t('voiceArea.volumeLc'));
  return parts.join(' · ');
}
