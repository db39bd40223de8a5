// The permission doctor as the signed-in shell mounts it, over the browser's own facilities and
// the voice settings' test beep.

import { useEffect, useMemo, useState } from 'react';
import { writeVoiceSettings } from '../../calls/audio/settings';
import { playTestBeep } from '../../calls/audio/sounds';
import { desktopPlatform, isDesktopShell } from '../../core/shell';
import { enablePush, isAndroid, isStandalone, notificationPermission, pushSupported } from '../push/pushSupport';
import { PermissionDoctor } from './PermissionDoctor';
import type { DoctorEnv, PermissionReading, Place } from './doctorRules';

export const browserDoctorEnv: DoctorEnv = {
  notificationPermission,
  pushSupported,
  enablePush,
  pushGranted: () => void writeVoiceSettings({ pushNotifications: true }),
  playTestBeep,
  get mediaCapture() {
    return typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function';
  },
  get secureContext() {
    return typeof window !== 'undefined' && window.isSecureContext;
  },
  permissionState: async (name): Promise<PermissionReading> => {
    if (!navigator.permissions) return 'unknown';
    const state = (await navigator.permissions.query({ name: name as PermissionName })).state;
    return state === 'granted' || state === 'denied' || state === 'prompt' ? state : 'unknown';
  },
  capture: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
};

export function PermissionDoctorHost() {
  const [macos, setMacos] = useState(false);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    desktopPlatform().then((p) => live && setMacos(p === 'macos'), () => undefined);
    return () => {
      live = false;
    };
  }, []);
  const place: Place = useMemo(() => ({ desktopMacos: macos, standalone: isStandalone(), android: isAndroid() }), [macos]);
  return <PermissionDoctor env={browserDoctorEnv} place={place} />;
}
