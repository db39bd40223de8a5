// What the permission doctor checks and says: a check per kind of access (silent, without asking
// the member, or active, when they press the button), and which texts the dialog shows for a
// kind, a status and the place the client runs in. The browser's and the shell's facilities come
// in through `DoctorEnv`, so the rules are tested without them.

import { emitMediaPermissionEvent, subscribeMediaPermission, type MediaPermissionEvent } from '../../calls/audio/capture';

export type DoctorKind = MediaPermissionEvent['kind'];
export type DoctorStatus = Exclude<MediaPermissionEvent['reason'], 'check'> | 'checking';
export type DoctorRequest = MediaPermissionEvent;
export type DoctorMode = 'macosDesktop' | 'androidPwa' | 'androidChrome' | 'browser';

export interface DoctorResult {
  status: DoctorStatus;
  errorName?: string;
}

export type PermissionReading = 'granted' | 'denied' | 'prompt' | 'unknown';

export interface DoctorEnv {
  /** The browser's notification permission, or 'unsupported' without the interface. */
  notificationPermission(): NotificationPermission | 'unsupported';
  pushSupported(): boolean;
  /** Asks for notifications and push: 'granted', 'default', 'denied' or another status word. */
  enablePush(): Promise<string>;
  /** Push was granted: the member's push switch goes on. */
  pushGranted(): void;
  /** The voice settings' test beep: whether the audio output runs. */
  playTestBeep(): boolean;
  mediaCapture: boolean;
  secureContext: boolean;
  permissionState(name: 'camera' | 'microphone'): Promise<PermissionReading>;
  capture(constraints: MediaStreamConstraints): Promise<{ getTracks(): Array<{ stop(): void }> }>;
}

/** Opens the doctor for a kind of access; the call engine uses it for capture failures. */
export function requestPermissionDoctor(kind: DoctorKind, reason: MediaPermissionEvent['reason'] = 'blocked', source: MediaPermissionEvent['source'] = 'media-capture'): DoctorRequest {
  return emitMediaPermissionEvent({ kind, reason, source });
}

export const subscribePermissionDoctor = subscribeMediaPermission;

const MEDIA_PERMISSIONS: Record<string, Array<'camera' | 'microphone'>> = {
  microphone: ['microphone'],
  camera: ['camera'],
  cameraAndMicrophone: ['camera', 'microphone'],
};

const CONSTRAINTS: Record<string, MediaStreamConstraints> = {
  microphone: { audio: true },
  camera: { video: { facingMode: 'user' } },
  cameraAndMicrophone: { audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: { facingMode: 'user' } },
};

const BLOCKED_ERRORS = new Set(['NotAllowedError', 'SecurityError']);
const MISSING_ERRORS = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError']);
const BUSY_ERRORS = new Set(['NotReadableError', 'AbortError']);

const errorName = (error: unknown): string => (error instanceof Error || (typeof error === 'object' && error !== null && 'name' in error) ? String((error as { name: unknown }).name) : 'Error');

/** The status of a capture that failed with a named error. */
export function captureFailureStatus(name: string): DoctorResult {
  if (BLOCKED_ERRORS.has(name)) return { status: 'blocked' };
  if (MISSING_ERRORS.has(name)) return { status: 'unsupported' };
  if (BUSY_ERRORS.has(name)) return { status: 'unavailable' };
  return { status: 'error', errorName: name };
}

/** The status the permission readings of a media kind give without asking. */
export function mediaReadingStatus(readings: readonly PermissionReading[]): DoctorStatus {
  if (readings.includes('denied')) return 'blocked';
  if (readings.length > 0 && readings.every((r) => r === 'granted')) return 'ready';
  if (readings.includes('prompt')) return 'prompt';
  return 'idle';
}

/** The status an answer of `enablePush` gives. */
export function pushAnswerStatus(answer: string): DoctorStatus {
  if (answer === 'granted') return 'ready';
  if (answer === 'default') return 'quiet';
  if (answer === 'denied') return 'blocked';
  const known: readonly string[] = ['idle', 'ready', 'prompt', 'blocked', 'quiet', 'unsupported', 'unavailable', 'disabled', 'error', 'sent'];
  return known.includes(answer) ? (answer as DoctorStatus) : 'error';
}

export async function runDoctorCheck(kind: DoctorKind, active: boolean, reason: MediaPermissionEvent['reason'], env: DoctorEnv): Promise<DoctorResult> {
  if (kind === 'notifications') {
    if (env.notificationPermission() === 'unsupported' || !env.pushSupported()) return { status: 'unsupported' };
    if (!active) {
      const permission = env.notificationPermission();
      return { status: permission === 'granted' ? 'ready' : permission === 'denied' ? 'blocked' : 'quiet' };
    }
    try {
      const answer = await env.enablePush();
      if (answer === 'granted') env.pushGranted();
      return { status: pushAnswerStatus(answer) };
    } catch (error) {
      return { status: 'error', errorName: errorName(error) };
    }
  }
  if (kind === 'sound') {
    if (!active) return { status: reason === 'check' ? 'idle' : reason };
    try {
      return { status: env.playTestBeep() ? 'sent' : 'blocked' };
    } catch (error) {
      return { status: 'blocked', errorName: errorName(error) };
    }
  }
  if (!env.secureContext || !env.mediaCapture) return { status: 'unsupported' };
  const names = MEDIA_PERMISSIONS[kind] ?? [];
  if (!active) {
    const readings = await Promise.all(names.map((name) => env.permissionState(name).catch((): PermissionReading => 'unknown')));
    return { status: mediaReadingStatus(readings) };
  }
  try {
    const stream = await env.capture(CONSTRAINTS[kind] ?? { audio: true });
    for (const track of stream.getTracks()) track.stop();
    return { status: 'ready' };
  } catch (error) {
    return captureFailureStatus(errorName(error));
  }
}

export interface Place {
  desktopMacos: boolean;
  standalone: boolean;
  android: boolean;
}

export function doctorMode(kind: DoctorKind, place: Place): DoctorMode {
  if (place.desktopMacos && MEDIA_PERMISSIONS[kind]) return 'macosDesktop';
  if (place.standalone) return 'androidPwa';
  if (place.android) return 'androidChrome';
  return 'browser';
}

const STEPS: Record<DoctorMode, readonly string[]> = {
  macosDesktop: ['request', 'openPrivacy', 'enableApp'],
  androidPwa: ['allowChrome', 'openApp', 'allowApp'],
  androidChrome: ['openSettings', 'enableDefault', 'allowSite'],
  browser: ['openSettings', 'allowSite', 'retry'],
};

/** What the dialog says for a kind, a status and a mode: dictionary keys and their values. */
export function doctorTexts(kind: DoctorKind, mode: DoctorMode, result: DoctorResult) {
  const macos = mode === 'macosDesktop';
  // Sound needs no app permission: an installed web app shows the browser's steps for it.
  const stepsMode: DoctorMode = mode === 'androidPwa' && kind === 'sound' ? 'browser' : mode;
  let status = macos && (result.status === 'prompt' || result.status === 'blocked') ? `permissionDoctor.statusMacos.${result.status}` : `permissionDoctor.status.${result.status}`;
  if (result.errorName) status = 'permissionDoctor.status.errorNamed';
  return {
    mode: `permissionDoctor.mode.${mode}`,
    title: `permissionDoctor.title.${kind}`,
    text: macos ? `permissionDoctor.textMacos.${kind}` : `permissionDoctor.text.${kind}`,
    status,
    steps: STEPS[stepsMode].map((step) => `permissionDoctor.steps.${stepsMode}.${step}`),
    values: { setting: `permissionDoctor.setting.${kind}`, accessTarget: `permissionDoctor.settingAccess.${kind}` },
    action: kind === 'sound' ? 'permissionDoctor.action.playSound' : kind === 'notifications' ? 'permissionDoctor.action.checkNotifications' : 'permissionDoctor.action.checkAccess',
  };
}
