// Which way a notification takes: an in-app banner while the desktop app is in front, the
// operating system's notification while it is not, and in a browser the service worker's or the
// page's notification, but only once the user granted permission.

export type NotificationRoute = 'banner' | 'native' | 'service-worker' | 'page' | 'none';

export interface RouteInputs {
  desktop: boolean;
  active: boolean;
  /** The browser's permission, or "unsupported" without the Notification interface. */
  permission: NotificationPermission | 'unsupported';
  serviceWorker: boolean;
}

export function notificationRoute(s: RouteInputs): NotificationRoute {
  if (s.desktop) return s.active ? 'banner' : 'native';
  if (s.permission !== 'granted') return 'none';
  return s.serviceWorker ? 'service-worker' : 'page';
}
