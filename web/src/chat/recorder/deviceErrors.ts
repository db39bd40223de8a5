// What a recorder says when the microphone or the camera cannot be opened. Blocked devices use
// the same permission texts as calls, so the member reads one explanation wherever it happens.

import { errorName, mediaPermissionText } from '../../calls/audio/capture';

type Translate = (key: string) => string;
export type DeviceKind = 'mic' | 'camera' | 'cameraAndMic';

async function blocked(kind: DeviceKind): Promise<boolean> {
  const names: Array<'camera' | 'microphone'> = kind === 'mic' ? ['microphone'] : kind === 'camera' ? ['camera'] : ['camera', 'microphone'];
  try {
    const states = await Promise.all(names.map((name) => navigator.permissions.query({ name: name as PermissionName })));
    return states.some((s) => s.state === 'denied');
  } catch {
    return false;
  }
}

/** The text for a failed open of `kind`; a round video's block names both devices. */
export async function deviceErrorText(error: unknown, kind: DeviceKind, t: Translate): Promise<string> {
  const name = errorName(error);
  const device = kind === 'mic' ? 'mic' : 'camera';
  if (name === 'NotAllowedError' || name === 'SecurityError') return mediaPermissionText(kind, t);
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return t(device === 'mic' ? 'recorder.micNotFound' : 'recorder.cameraNotFound');
  if (name === 'NotReadableError' || name === 'AbortError') {
    if (await blocked(kind)) return mediaPermissionText(kind, t);
    return t(device === 'mic' ? 'recorder.micBusy' : 'recorder.cameraBusy');
  }
  return t(device === 'mic' ? 'recorder.micDenied' : 'recorder.cameraDenied');
}
