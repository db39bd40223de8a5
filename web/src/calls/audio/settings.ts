// The member's voice settings and per-member volumes, kept in local storage. Older stored
// records are read with their former field names.

import { useCallback, useSyncExternalStore } from 'react';
import type { VoiceSettings } from '../voice/types';

export const VOICE_SETTINGS_KEY = 'vostrel_voice_settings';
export const USER_VOLUMES_KEY = 'vostrel.voice.userVolumes';

export const DEFAULT_VOICE_SETTINGS: Readonly<VoiceSettings> = Object.freeze({
  micDeviceId: '',
  micVolume: 100,
  noiseSuppression: true,
  pushToTalk: false,
  pushToTalkKey: 'Space',
  cameraDeviceId: '',
  voiceEventSounds: true,
  messageSounds: true,
  callSounds: true,
  pushNotifications: true,
  pushNotifyDMs: true,
  pushNotifyMentions: true,
  pushNotifyCalls: true,
  pushNotifyChannels: false,
  soundVolume: 70,
  screenResolution: '1080',
  screenFps: 30,
  screenContentMode: 'auto',
  screenTopLayerPriority: false,
});

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored record over the defaults; unreadable JSON gives the defaults. */
export function parseVoiceSettings(text: string | null): VoiceSettings {
  if (!text) return { ...DEFAULT_VOICE_SETTINGS };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ...DEFAULT_VOICE_SETTINGS };
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return { ...DEFAULT_VOICE_SETTINGS };
  const stored = raw as Record<string, unknown>;
  const migrated: Record<string, unknown> = { ...stored };
  if (migrated.voiceEventSounds === undefined && stored.voiceJoinSound !== undefined) migrated.voiceEventSounds = stored.voiceJoinSound;
  if (migrated.messageSounds === undefined && stored.mentionSound !== undefined) migrated.messageSounds = stored.mentionSound;
  if (migrated.callSounds === undefined && stored.voiceJoinSound !== undefined) migrated.callSounds = stored.voiceJoinSound;
  delete migrated.voiceJoinSound;
  delete migrated.mentionSound;
  return { ...DEFAULT_VOICE_SETTINGS, ...migrated } as VoiceSettings;
}

/** The stored settings, for code outside components. */
export function readVoiceSettings(): VoiceSettings {
  try {
    return parseVoiceSettings(storage()?.getItem(VOICE_SETTINGS_KEY) ?? null);
  } catch {
    return { ...DEFAULT_VOICE_SETTINGS };
  }
}

const listeners = new Set<() => void>();
let current: VoiceSettings | null = null;

function snapshot(): VoiceSettings {
  current ??= readVoiceSettings();
  return current;
}

/** Merges the change and writes the whole record at once. */
export function writeVoiceSettings(change: Partial<VoiceSettings>): VoiceSettings {
  const next = { ...snapshot(), ...change };
  current = next;
  try {
    storage()?.setItem(VOICE_SETTINGS_KEY, JSON.stringify(next));
  } catch {
    // A full or blocked storage keeps the change for this page only.
  }
  for (const listener of listeners) listener();
  return next;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  const onStorage = (event: StorageEvent) => {
    if (event.key !== VOICE_SETTINGS_KEY) return;
    current = parseVoiceSettings(event.newValue);
    listener();
  };
  if (typeof window !== 'undefined') window.addEventListener('storage', onStorage);
  return () => {
    listeners.delete(listener);
    if (typeof window !== 'undefined') window.removeEventListener('storage', onStorage);
  };
}

export function useVoiceSettings(): [VoiceSettings, (change: Partial<VoiceSettings>) => void] {
  const settings = useSyncExternalStore(subscribe, snapshot, snapshot);
  const set = useCallback((change: Partial<VoiceSettings>) => void writeVoiceSettings(change), []);
  return [settings, set];
}

// --- per-member volumes --------------------------------------------------------------------------

export function clampVolume(percent: number): number {
  if (!Number.isFinite(percent)) return 100;
  return Math.min(200, Math.max(0, Math.round(percent)));
}

export function parseUserVolumes(text: string | null): Record<string, number> {
  if (!text) return {};
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return {};
  const out: Record<string, number> = {};
  for (const [id, value] of Object.entries(raw)) if (typeof value === 'number' && Number.isFinite(value)) out[id] = clampVolume(value);
  return out;
}

export function readUserVolumes(): Record<string, number> {
  try {
    return parseUserVolumes(storage()?.getItem(USER_VOLUMES_KEY) ?? null);
  } catch {
    return {};
  }
}

export function writeUserVolumes(volumes: Readonly<Record<string, number>>): void {
  try {
    storage()?.setItem(USER_VOLUMES_KEY, JSON.stringify(volumes));
  } catch {
    // Kept for this page only.
  }
}
