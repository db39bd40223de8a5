// Asking the platform for the camera and for a display, and naming what went wrong.

import { cameraConstraints } from './layers';

export type CaptureErrorKey =
  | 'screenShare.errors.cancelledOrDenied'
  | 'screenShare.errors.inactive'
  | 'screenShare.errors.unreadable'
  | 'screenShare.errors.notFound'
  | 'screenShare.errors.unsupported'
  | 'screenShare.errors.generic';

const CAPTURE_ERRORS: Record<string, CaptureErrorKey> = {
  NotAllowedError: 'screenShare.errors.cancelledOrDenied',
  SecurityError: 'screenShare.errors.cancelledOrDenied',
  InvalidStateError: 'screenShare.errors.inactive',
  NotReadableError: 'screenShare.errors.unreadable',
  AbortError: 'screenShare.errors.unreadable',
  NotFoundError: 'screenShare.errors.notFound',
  NotSupportedError: 'screenShare.errors.unsupported',
  TypeError: 'screenShare.errors.unsupported',
};

export function errorName(error: unknown): string {
  if (error instanceof TypeError) return 'TypeError';
  const name = (error as { name?: unknown } | null | undefined)?.name;
  return typeof name === 'string' ? name : '';
}

export function captureErrorKey(error: unknown): CaptureErrorKey {
  return CAPTURE_ERRORS[errorName(error)] ?? 'screenShare.errors.generic';
}

/** A cancelled or refused pick: a plain screen share ends silently then. */
export function isCancelledPick(error: unknown): boolean {
  const name = errorName(error);
  return name === 'NotAllowedError' || name === 'AbortError' || name === 'SecurityError';
}

export function isPermissionDenial(error: unknown): boolean {
  const name = errorName(error);
  return name === 'NotAllowedError' || name === 'SecurityError' || name === 'PermissionDeniedError';
}

/** A Mac: the platform string or the user agent names it, on a device with at most one touch point. */
export function isMacDevice(nav: { platform?: string; userAgent: string; maxTouchPoints?: number }): boolean {
  const named = /Mac/.test(nav.platform ?? '') || /Macintosh|Mac OS X/.test(nav.userAgent);
  return named && (nav.maxTouchPoints ?? 0) <= 1;
}

export type CameraCapture = { stream: MediaStream } | { error: unknown };

/** The chosen camera, else any camera; the error to explain is the second one only when it is a denial. */
export async function captureCamera(media: Pick<MediaDevices, 'getUserMedia'>, deviceId: string | undefined): Promise<CameraCapture> {
  let first: unknown;
  try {
    return { stream: await media.getUserMedia(cameraConstraints(deviceId)) };
  } catch (error) {
    first = error;
  }
  try {
    return { stream: await media.getUserMedia(cameraConstraints(undefined)) };
  } catch (second) {
    return { error: isPermissionDenial(second) ? second : first };
  }
}

export function stopTracks(stream: MediaStream | null | undefined): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}
