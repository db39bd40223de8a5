// The permission doctor as the signed-in shell mounts it, over the browser's own facilities and
// the voice settings' test beep. The web push subscription itself belongs to the service worker:
// until that is in the client, checking notifications asks the browser's permission alone.

import { useEffect, useMemo, useState } from 'react';
import { writeVoiceSettings } from '../../calls/audio/settings';
import { playTestBeep } from '../../calls/audio/sounds';
import { desktopPlatform, isDesktopShell } from '../../core/shell';
import { PermissionDoctor } from './PermissionDoctor';
import type { DoctorEnv, PermissionReading, Place } from './doctorRules';

function notificationPermission(): NotificationPermission | 'unsupported' {
  return typeof Notification === 'undefined' ? 'unsupported' : Notification.permission;
}

export const browserDoctorEnv: DoctorEnv = {
  notificationPermission,
  pushSupported: () =>
    typeof navigator !== 'undefined' && 'serviceWorker' in navigator && window.isSecureContext
    && ('PushManager' in window) && typeof Notification !== 'undefined',
  enablePush: async () => {
    if (notificationPermission() === 'unsupported') return 'unsupported';
    if (Notification.permission === 'granted') return 'granted';
    return Notification.requestPermission();
  },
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

function standalone(): boolean {
  return window.matchMedia?.('(display-mode: standalone)').matches === true || (navigator as { standalone?: boolean }).standalone === true;
}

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
  const place: Place = useMemo(() => ({ desktopMacos: macos, standalone: standalone(), android: /android/iu.test(navigator.userAgent) }), [macos]);
  return <PermissionDoctor env={browserDoctorEnv} place={place} />;
}
