// Web push as the settings switch it: the status, turning it on (the browser's permission, then a
// subscription when the service worker runs), off, and re-sending the preferences. In the desktop
// application the switch is the shell's own notifications, which need no browser permission.

import { api, type PushPreferences } from '../core/api';
import { isDesktopMode } from '../core/http/origin';
import type { VoiceSettings } from '../calls/voice/types';
import { enablePush as askPermission, notificationPermission, pushSupported } from '../notifications/push/pushSupport';
import type { PushStatus } from './rules';

export function pushPreferences(settings: VoiceSettings): PushPreferences {
  return { dm: settings.pushNotifyDMs, mentions: settings.pushNotifyMentions, calls: settings.pushNotifyCalls, channels: settings.pushNotifyChannels };
}

async function registration(): Promise<ServiceWorkerRegistration | undefined> {
  try {
    return await navigator.serviceWorker?.getRegistration();
  } catch {
    return undefined;
  }
}

function bytesOfKey(base64url: string): Uint8Array<ArrayBuffer> {
  const padded = (base64url + '='.repeat((4 - (base64url.length % 4)) % 4)).replace(/-/gu, '+').replace(/_/gu, '/');
  const text = atob(padded);
  const bytes = new Uint8Array(new ArrayBuffer(text.length));
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function subscriptionBody(subscription: PushSubscription) {
  const json = subscription.toJSON();
  return { endpoint: subscription.endpoint, expirationTime: subscription.expirationTime, keys: (json.keys ?? {}) as Record<string, string> };
}

export async function pushStatus(): Promise<Exclude<PushStatus, 'syncing'>> {
  if (isDesktopMode()) return 'granted';
  if (!pushSupported()) return 'unsupported';
  const key = await api.pushPublicKey();
  if (!key.enabled) return 'disabled';
  const permission = notificationPermission();
  return permission === 'unsupported' ? 'unsupported' : permission;
}

/** 'granted', or what the browser answered instead. */
export async function enablePush(preferences: PushPreferences): Promise<string> {
  if (isDesktopMode()) return 'granted';
  const answer = await askPermission();
  if (answer !== 'granted') return answer;
  const worker = await registration();
  if (!worker) return answer;
  const key = await api.pushPublicKey();
  if (!key.enabled) return 'disabled';
  const subscription = await worker.pushManager.getSubscription()
    ?? await worker.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: bytesOfKey(key.publicKey) });
  await api.pushSubscribe({ subscription: subscriptionBody(subscription), preferences });
  return 'granted';
}

export async function disablePush(): Promise<void> {
  if (isDesktopMode()) return;
  const subscription = await (await registration())?.pushManager.getSubscription();
  if (!subscription) return;
  await api.pushUnsubscribe({ endpoint: subscription.endpoint });
  await subscription.unsubscribe();
}

/** The service learns the changed preferences of the subscription this browser holds. */
export async function syncPush(preferences: PushPreferences): Promise<void> {
  if (isDesktopMode()) return;
  const subscription = await (await registration())?.pushManager.getSubscription();
  if (subscription) await api.pushSubscribe({ subscription: subscriptionBody(subscription), preferences });
}

/**
 * Whether opening the settings should switch the stored flag off: a browser that will not push.
 * Not in the desktop application, where the flag is the master switch of the shell's own
 * notifications and the engine answers "unsupported" for web push.
 */
export function clearsPushOnOpen(status: PushStatus, on: boolean, desktop: boolean): boolean {
  return !desktop && on && (status === 'denied' || status === 'unsupported');
}
