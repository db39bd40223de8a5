// What the browser offers for push notifications, and the step that asks for them. The push
// subscription itself comes with the service worker; until the client has one, turning
// notifications on asks the browser's permission and answers it.

export function notificationPermission(): NotificationPermission | 'unsupported' {
  return typeof Notification === 'undefined' ? 'unsupported' : Notification.permission;
}

/** Service workers in a secure context, push, and the Notification interface. */
export function pushSupported(): boolean {
  return typeof window !== 'undefined' && window.isSecureContext && 'serviceWorker' in navigator
    && 'PushManager' in window && typeof Notification !== 'undefined';
}

/** An iPhone, iPod or iPad (or a Mac with touch, as an iPad reports itself) not running from the Home Screen. */
export function pushNeedsInstall(userAgent: string, maxTouchPoints: number, standalone: boolean): boolean {
  const apple = /iPhone|iPod|iPad/u.test(userAgent) || (/Macintosh/u.test(userAgent) && maxTouchPoints > 1);
  return apple && !standalone;
}

export function isStandalone(): boolean {
  return window.matchMedia?.('(display-mode: standalone)').matches === true || (navigator as { standalone?: boolean }).standalone === true;
}

export const isAndroid = (): boolean => /android/iu.test(navigator.userAgent);

/** 'granted', the permission the member left ('default' or 'denied'), or 'unsupported'. */
export async function enablePush(): Promise<string> {
  if (!pushSupported()) return 'unsupported';
  if (Notification.permission === 'granted') return 'granted';
  return Notification.requestPermission();
}
