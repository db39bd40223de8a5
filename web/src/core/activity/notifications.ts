// One call that shows a notification the right way for where the client runs, and the way back
// into the app when one is opened.
import { isDesktopMode } from '../http/origin';
import type { NativeNotifications, NativeWindow } from './nativeWindow';
import { notificationRoute, type NotificationRoute } from './notificationRoute';
import { isAppActive } from './visibility';

export const APP_NOTIFICATION_EVENT = 'quorvale:app-notification';
export const APP_NOTIFICATION_CLOSE_EVENT = 'quorvale:app-notification-close';
export const NOTIFICATION_OPEN_EVENT = 'quorvale:notification-open';

export interface NotificationOptions {
  body?: string;
  tag?: string;
  renotify?: boolean;
  requireInteraction?: boolean;
  type?: string;
  url?: string;
  data?: Record<string, unknown>;
}

export interface AppNotificationDetail {
  title: string;
  body?: string;
  tag?: string;
  url?: string;
  type?: string;
  data?: Record<string, unknown>;
  requireInteraction?: boolean;
}

export interface NotificationOpen {
  url: string;
  notificationType: string;
  tag?: string;
  data?: Record<string, unknown>;
}

let pendingOpen: NotificationOpen | null = null;
const pageNotifications = new Map<string, Set<Notification>>();
let nativeActionsRegistered = false;

const loadNative = () => import('./nativeWindow');

/** The last opened notification, once; later calls get null until another one is opened. */
export function takePendingNotificationOpen(): NotificationOpen | null {
  const open = pendingOpen;
  pendingOpen = null;
  return open;
}

async function raiseMainWindow(native: NativeWindow): Promise<void> {
  for (const step of [native.unminimize, native.show, native.setFocus]) {
    try {
      await step();
    } catch {
      // The window may already be in that state, or the shell refused; the next step still helps.
    }
  }
}

/** Records the open for whoever mounts next, tells the page, and brings the window to the front. */
export function recordNotificationOpen(open: NotificationOpen): void {
  pendingOpen = open;
  window.dispatchEvent(new CustomEvent<NotificationOpen>(NOTIFICATION_OPEN_EVENT, { detail: open }));
  window.focus();
}

export function openNotification(open: NotificationOpen): void {
  recordNotificationOpen(open);
  if (isDesktopMode()) {
    void loadNative().then((m) => raiseMainWindow(m.nativeWindow), () => undefined);
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** What a native notification's `extra` gives back when the user opens it. */
export function openFromExtra(extra: unknown): NotificationOpen {
  const e = isRecord(extra) ? extra : {};
  const open: NotificationOpen = {
    url: typeof e.url === 'string' ? e.url : '/',
    notificationType: typeof e.type === 'string' ? e.type : '',
  };
  if (typeof e.tag === 'string') open.tag = e.tag;
  if (isRecord(e.data)) open.data = e.data;
  return open;
}

async function showNative(native: NativeNotifications, title: string, options: NotificationOptions): Promise<boolean> {
  let granted = await native.isPermissionGranted();
  if (!granted) granted = (await native.requestPermission()) === 'granted';
  if (!granted) return false;
  if (!nativeActionsRegistered) {
    nativeActionsRegistered = true;
    await native.onAction((notification) => openNotification(openFromExtra(notification.extra))).catch(() => {
      nativeActionsRegistered = false;
    });
  }
  return native.notify({
    title,
    body: options.body,
    group: options.tag,
    autoCancel: true,
    extra: { url: options.url || '/', type: options.type || 'notification', tag: options.tag, data: options.data },
  });
}

function showPageNotification(title: string, options: NotificationOptions, data: Record<string, unknown>): void {
  const notification = new Notification(title, {
    body: options.body,
    tag: options.tag,
    requireInteraction: options.requireInteraction,
    data,
  });
  const tag = options.tag;
  if (tag) {
    const shown = pageNotifications.get(tag) ?? new Set<Notification>();
    shown.add(notification);
    pageNotifications.set(tag, shown);
    notification.addEventListener('close', () => {
      shown.delete(notification);
      if (shown.size === 0 && pageNotifications.get(tag) === shown) pageNotifications.delete(tag);
    });
  }
  notification.addEventListener('click', () => {
    notification.close();
    if (tag) closePageNotifications(tag);
    openNotification(openFromExtra({ ...data, data: options.data }));
  });
}

function closePageNotifications(tag: string): void {
  const shown = pageNotifications.get(tag);
  if (!shown) return;
  pageNotifications.delete(tag);
  for (const n of shown) n.close();
}

async function serviceWorkerRegistration(): Promise<ServiceWorkerRegistration | undefined> {
  try {
    return (await navigator.serviceWorker?.getRegistration()) ?? undefined;
  } catch {
    return undefined;
  }
}

/** Where a notification went: the way it was shown, or 'none' when nothing reached the member. */
export type NotificationShown = Exclude<NotificationRoute, 'none'> | 'none';

/**
 * Shows a notification the way the place calls for and answers where it went. Failures are not
 * thrown: they answer 'none', so the caller can fall back to a toast.
 */
export async function showNotification(title: string, bodyOrOptions?: string | NotificationOptions): Promise<NotificationShown> {
  const options: NotificationOptions = typeof bodyOrOptions === 'string' ? { body: bodyOrOptions } : (bodyOrOptions ?? {});
  const desktop = isDesktopMode();
  const permission = typeof Notification === 'undefined' ? 'unsupported' : Notification.permission;
  const active = desktop && isAppActive();
  const registration = !desktop && permission === 'granted' ? await serviceWorkerRegistration() : undefined;
  const data = { ...options.data, type: options.type || 'notification', url: options.url || '/', tag: options.tag };
  try {
    switch (notificationRoute({ desktop, active, permission, serviceWorker: registration !== undefined })) {
      case 'banner': {
        const detail: AppNotificationDetail = {
          title,
          body: options.body,
          tag: options.tag,
          url: options.url,
          type: options.type,
          data: options.data,
          requireInteraction: options.requireInteraction,
        };
        window.dispatchEvent(new CustomEvent(APP_NOTIFICATION_EVENT, { detail }));
        return 'banner';
      }
      case 'native':
        return (await showNative((await loadNative()).nativeNotifications, title, options)) ? 'native' : 'none';
      case 'service-worker':
        if (!registration) return 'none';
        await registration.showNotification(title, {
          body: options.body,
          tag: options.tag,
          requireInteraction: options.requireInteraction,
          data,
          ...(options.renotify !== undefined ? { renotify: options.renotify } : {}),
        } as NotificationOptions & globalThis.NotificationOptions);
        return 'service-worker';
      case 'page':
        showPageNotification(title, options, data);
        return 'page';
      case 'none':
        return 'none';
    }
  } catch {
    // A notification that cannot be shown is not worth interrupting the caller for; it answers
    // that nothing was shown.
  }
  return 'none';
}

export function closeNotificationsByTag(tag: string): void {
  window.dispatchEvent(new CustomEvent(APP_NOTIFICATION_CLOSE_EVENT, { detail: { tag } }));
  closePageNotifications(tag);
}

/**
 * Closes every notification with the tag: in-app banners, page notifications and those the
 * service worker showed (the chat they are about has been read).
 */
export function closeNotifications(tag: string): void {
  closeNotificationsByTag(tag);
  void serviceWorkerRegistration().then(async (registration) => {
    for (const shown of (await registration?.getNotifications({ tag })) ?? []) shown.close();
  }).catch(() => undefined);
}
