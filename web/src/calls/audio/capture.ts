// Microphone capture with its fall-backs, and the texts a failed capture shows. The texts are
// shared by every microphone and camera user of the client.

import type { VoiceSettings } from '../voice/types';

export type MediaErrorName = string;

/** A request for the permission doctor: which access, the status seen (or `check`), who asks. */
export interface MediaPermissionEvent {
  id: number;
  kind: 'microphone' | 'camera' | 'cameraAndMicrophone' | 'sound' | 'notifications';
  reason: 'idle' | 'ready' | 'prompt' | 'blocked' | 'quiet' | 'unsupported' | 'unavailable' | 'disabled' | 'error' | 'sent' | 'check';
  source: 'media-capture' | 'sound-playback' | 'notification-prompt' | 'settings-modal';
}

// --- permission event bus -------------------------------------------------------------------------

const permissionListeners = new Set<(event: MediaPermissionEvent) => void>();
let nextPermissionEventId = 1;

export function emitMediaPermissionEvent(event: Omit<MediaPermissionEvent, 'id'>): MediaPermissionEvent {
  const full = { ...event, id: nextPermissionEventId++ };
  for (const listener of permissionListeners) {
    try {
      listener(full);
    } catch {
      // One listener's failure must not keep the others from the event.
    }
  }
  return full;
}

export function subscribeMediaPermission(listener: (event: MediaPermissionEvent) => void): () => void {
  permissionListeners.add(listener);
  return () => void permissionListeners.delete(listener);
}

// --- capture --------------------------------------------------------------------------------------

const DENIALS = new Set(['NotAllowedError', 'SecurityError']);
const NOT_FOUND = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError']);

export function errorName(error: unknown): string {
  return typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string' ? (error as { name: string }).name : '';
}

function isAndroid(userAgent: string): boolean {
  return /android/i.test(userAgent);
}

export function isPermissionProblem(error: unknown, userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  const name = errorName(error);
  return DENIALS.has(name) || (isAndroid(userAgent) && (name === 'NotReadableError' || name === 'AbortError'));
}

export function micConstraints(settings: Pick<VoiceSettings, 'micDeviceId' | 'noiseSuppression'>, withDevice: boolean): MediaStreamConstraints {
  const audio: MediaTrackConstraints = {
    noiseSuppression: settings.noiseSuppression,
    echoCancellation: true,
    autoGainControl: true,
    sampleRate: { ideal: 48000 },
    channelCount: { ideal: 1 },
  };
  if (withDevice && settings.micDeviceId) audio.deviceId = { exact: settings.micDeviceId };
  return { audio, video: false };
}

/** Raw capture for recorders: no processing, so a voice message sounds as recorded. */
export const RAW_MIC_CONSTRAINTS: MediaStreamConstraints = {
  audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, sampleRate: { ideal: 48000 }, channelCount: { ideal: 1 } },
  video: false,
};

/**
 * The chosen device first, then the default device, then plain audio. A denial ends the tries at
 * once; otherwise the first failure is the one reported, since it names the member's choice.
 */
export async function captureMicrophone(
  settings: Pick<VoiceSettings, 'micDeviceId' | 'noiseSuppression'>,
  getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream> = (c) => navigator.mediaDevices.getUserMedia(c),
): Promise<MediaStream> {
  let first: unknown;
  try {
    return await getUserMedia(micConstraints(settings, true));
  } catch (error) {
    if (DENIALS.has(errorName(error))) throw error;
    first = error;
  }
  try {
    return await getUserMedia(micConstraints(settings, false));
  } catch {
    // Plain audio is the last try.
  }
  try {
    return await getUserMedia({ audio: true, video: false });
  } catch (last) {
    throw DENIALS.has(errorName(last)) ? last : first;
  }
}

// --- texts ------------------------------------------------------------------------------------------

type PermissionState = 'granted' | 'prompt' | 'denied' | 'unknown';

async function permissionState(name: 'camera' | 'microphone'): Promise<PermissionState> {
  try {
    const status = await navigator.permissions.query({ name: name as PermissionName });
    return status.state === 'granted' || status.state === 'prompt' || status.state === 'denied' ? status.state : 'unknown';
  } catch {
    return 'unknown';
  }
}

const ENDING: Record<PermissionState, string> = { granted: 'UnavailableAfterGrant', prompt: 'PromptPending', denied: 'Blocked', unknown: 'Blocked' };
const REASON: Record<PermissionState, MediaPermissionEvent['reason']> = { granted: 'unavailable', prompt: 'prompt', denied: 'blocked', unknown: 'check' };

export function permissionKey(platformAndroid: boolean, what: 'Camera' | 'Mic' | 'CameraMic', state: PermissionState): string {
  return `mediaPerm.${platformAndroid ? 'android' : 'browser'}${what}${ENDING[state]}`;
}

/** The text for a permission problem, asking the platform what state the permission is in. */
export async function mediaPermissionText(what: 'mic' | 'camera' | 'cameraAndMic', t: (key: string) => string): Promise<string> {
  const android = isAndroid(typeof navigator === 'undefined' ? '' : navigator.userAgent);
  if (what !== 'cameraAndMic') {
    const state = await permissionState(what === 'mic' ? 'microphone' : 'camera');
    emitMediaPermissionEvent({ kind: what === 'mic' ? 'microphone' : 'camera', reason: REASON[state], source: 'media-capture' });
    return t(permissionKey(android, what === 'mic' ? 'Mic' : 'Camera', state));
  }
  const [camera, mic] = await Promise.all([permissionState('camera'), permissionState('microphone')]);
  if (camera === 'denied' && mic !== 'denied') return mediaPermissionText('camera', t);
  if (mic === 'denied' && camera !== 'denied') return mediaPermissionText('mic', t);
  const both: PermissionState = camera === 'granted' && mic === 'granted' ? 'granted'
    : camera === 'prompt' || mic === 'prompt' ? 'prompt'
      : camera === 'denied' || mic === 'denied' ? 'denied' : 'unknown';
  emitMediaPermissionEvent({ kind: 'cameraAndMicrophone', reason: REASON[both], source: 'media-capture' });
  return t(permissionKey(android, 'CameraMic', both));
}

export async function microphoneErrorText(error: unknown, t: (key: string) => string): Promise<string> {
  if (isPermissionProblem(error)) return mediaPermissionText('mic', t);
  if (NOT_FOUND.has(errorName(error))) return t('voiceErr.micNotFound');
  return t('voiceErr.micGeneric');
}

export async function cameraErrorText(error: unknown, t: (key: string) => string): Promise<string> {
  if (isPermissionProblem(error)) return mediaPermissionText('camera', t);
  const name = errorName(error);
  if (NOT_FOUND.has(name)) return t('recorder.cameraNotFound');
  if (name === 'NotReadableError' || name === 'AbortError') return t('recorder.cameraBusy');
  return t('mediaPerm.cameraGeneric');
}
