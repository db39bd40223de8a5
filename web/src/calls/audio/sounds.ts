// The client's short synthesised sounds: join cue, mute and deafen cues, the message sound and
// the ringing loops. One shared audio context plays them all.

import type { VoiceSettings } from '../voice/types';
import { emitMediaPermissionEvent } from './capture';

export interface Tone {
  frequency: number;
  startMs: number;
  durationMs: number;
  peak: number;
}

const tone = (frequency: number, startMs: number, durationMs: number, peak: number): Tone => ({ frequency, startMs, durationMs, peak });

export const SOUNDS = {
  join: [tone(440, 0, 80, 0.07), tone(660, 85, 120, 0.08)],
  mute: [tone(520, 0, 70, 0.065), tone(330, 65, 110, 0.075)],
  unmute: [tone(360, 0, 70, 0.06), tone(560, 65, 110, 0.075)],
  deafen: [tone(430, 0, 80, 0.065), tone(270, 60, 130, 0.08), tone(215, 150, 100, 0.055)],
  undeafen: [tone(260, 0, 70, 0.055), tone(410, 55, 90, 0.07), tone(620, 120, 120, 0.075)],
  message: [tone(880, 0, 70, 0.08), tone(1175, 80, 140, 0.075)],
  outgoingRing: [tone(440, 0, 420, 0.06), tone(480, 0, 420, 0.06)],
  incomingRing: [tone(800, 0, 110, 0.08), tone(1000, 130, 110, 0.08), tone(800, 300, 110, 0.08), tone(1000, 430, 110, 0.08)],
} as const;

export const RING_PERIOD_MS = 2200;

export function soundVolume(settings: Pick<VoiceSettings, 'soundVolume'>): number {
  const v = settings.soundVolume / 100;
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

let context: AudioContext | null = null;
let unlocked = false;

function soundContext(): AudioContext | null {
  if (typeof AudioContext === 'undefined') return null;
  context ??= new AudioContext();
  if (context.state === 'suspended') void context.resume().catch(() => undefined);
  return context;
}

/** Schedules the tones; false when nothing could be played. */
export function playTones(tones: readonly Tone[], volume: number): boolean {
  if (volume <= 0) return false;
  try {
    const ctx = soundContext();
    if (!ctx) return false;
    const master = ctx.createGain();
    master.gain.value = volume;
    master.connect(ctx.destination);
    const start = ctx.currentTime + 0.01;
    let end = 0;
    for (const t of tones) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = t.frequency;
      const from = start + t.startMs / 1000;
      const to = from + t.durationMs / 1000;
      gain.gain.setValueAtTime(0.0001, from);
      gain.gain.exponentialRampToValueAtTime(Math.max(0.0001, t.peak), from + 0.015);
      gain.gain.exponentialRampToValueAtTime(0.0001, to);
      osc.connect(gain).connect(master);
      osc.start(from);
      osc.stop(to + 0.02);
      end = Math.max(end, t.startMs + t.durationMs);
    }
    setTimeout(() => master.disconnect(), end + 150 + 10);
    return ctx.state === 'running' || ctx.state === 'suspended';
  } catch {
    if (unlocked) emitMediaPermissionEvent({ kind: 'sound', reason: 'blocked', source: 'sound-playback' });
    return false;
  }
}

const play = (tones: readonly Tone[], settings: VoiceSettings, needs: boolean) => {
  if (needs) playTones(tones, soundVolume(settings));
};

export const playJoinCue = (s: VoiceSettings) => play(SOUNDS.join, s, s.voiceEventSounds);
export const playMuteCue = (s: VoiceSettings, muted: boolean) => play(muted ? SOUNDS.mute : SOUNDS.unmute, s, s.voiceEventSounds);
export const playDeafenCue = (s: VoiceSettings, deafened: boolean) => play(deafened ? SOUNDS.deafen : SOUNDS.undeafen, s, s.voiceEventSounds);
export const playMessageSound = (s: VoiceSettings) => play(SOUNDS.message, s, s.messageSounds);

function ringLoop(tones: readonly Tone[], settings: VoiceSettings): () => void {
  if (!settings.callSounds || soundVolume(settings) <= 0) return () => undefined;
  playTones(tones, soundVolume(settings));
  const timer = setInterval(() => playTones(tones, soundVolume(settings)), RING_PERIOD_MS);
  return () => clearInterval(timer);
}

export const startOutgoingRing = (s: VoiceSettings) => ringLoop(SOUNDS.outgoingRing, s);
export const startIncomingRing = (s: VoiceSettings) => ringLoop(SOUNDS.incomingRing, s);

/** A short beep; answers whether the sound context runs. Counts as unlocking. */
export function playTestBeep(): boolean {
  const ctx = soundContext();
  if (!ctx) return false;
  playTones([tone(880, 0, 160, 0.18)], 0.12);
  unlocked = true;
  return ctx.state === 'running';
}

/** Plays one silent tone at the first gesture, so later sounds are allowed to start. */
export function installAudioUnlock(): () => void {
  const unlock = () => {
    if (unlocked) return;
    try {
      const ctx = soundContext();
      if (!ctx) return;
      playTones([tone(440, 0, 10, 0.0001)], 0.0001);
      unlocked = true;
      remove();
    } catch {
      // Another gesture tries again.
    }
  };
  const remove = () => {
    window.removeEventListener('pointerdown', unlock, true);
    window.removeEventListener('keydown', unlock, true);
  };
  window.addEventListener('pointerdown', unlock, true);
  window.addEventListener('keydown', unlock, true);
  return remove;
}
