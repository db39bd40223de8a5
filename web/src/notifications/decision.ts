// Whether an event the registry offers interrupts the member, decided in one place from
// everything that bears on it: the kind and whether it interrupts at all, the member's switches,
// the mutes, whether the member is looking at that chat, and whether the same notification was
// shown a moment ago. Pure: the caller hands in the clock and the recently shown keys.

import type { NotificationRequest } from '../core/events/types';
import type { VoiceSettings } from '../calls/voice/types';

export type NotificationKind = NotificationRequest['kind'];

export type NotificationSettings = Pick<VoiceSettings,
  'pushNotifications' | 'pushNotifyDMs' | 'pushNotifyMentions' | 'pushNotifyCalls' | 'pushNotifyChannels' | 'messageSounds'>;

export interface Mutes {
  channelIds: ReadonlySet<string>;
  dmUserIds: ReadonlySet<string>;
  serverIds: ReadonlySet<string>;
}

export interface Attention {
  /** The member is looking at the app: focused window, visible page. */
  active: boolean;
  visible: boolean;
  visibleChannelId: string | null;
  visibleDmUserId: string | null;
}

/** Recently shown notifications: key → when, in ms. */
export type RecentlyShown = ReadonlyMap<string, number>;

export const RECENT_MS = 15_000;

export type Silence = 'not-interrupting' | 'muted' | 'seen' | 'repeat' | 'switched-off';

export interface Decision {
  /** The message cue plays (a direct message or a mention that reaches the member). */
  cue: boolean;
  /** A notification is to be shown; otherwise `silence` says why not. */
  show: boolean;
  silence?: Silence;
  /** The key recorded as shown (none for requests without a message, channel or user). */
  key: string | null;
  requireInteraction: boolean;
  renotify: boolean;
}

const SWITCH: Partial<Record<NotificationKind, keyof NotificationSettings>> = {
  dm: 'pushNotifyDMs',
  mention: 'pushNotifyMentions',
  call: 'pushNotifyCalls',
  channel: 'pushNotifyChannels',
};

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The type the service's push payloads use for a request's kind. */
export function pushTypeOf(kind: NotificationKind, data: Readonly<Record<string, unknown>>): string {
  if (kind === 'dm') return str(data.emoji) ? 'dm_reaction' : 'dm_message';
  if (kind === 'call') return 'dm_call_incoming';
  if (kind === 'channel') return 'channel_message';
  return kind;
}

/** The key under which a notification or push payload counts as shown. */
export function notificationKey(type: string, data: Readonly<Record<string, unknown>>): string | null {
  if (str(data.messageId)) return `${type}:message:${str(data.messageId)}`;
  if (str(data.channelId)) return `${type}:channel:${str(data.channelId)}`;
  if (str(data.fromUserId)) return `${type}:user:${str(data.fromUserId)}`;
  return null;
}

/** The map without entries older than RECENT_MS. */
export function pruneRecent(recent: RecentlyShown, now: number): Map<string, number> {
  const kept = new Map<string, number>();
  for (const [key, at] of recent) if (now - at < RECENT_MS) kept.set(key, at);
  return kept;
}

function mutedFor(kind: NotificationKind, data: Readonly<Record<string, unknown>>, mutes: Mutes): boolean {
  if (kind === 'channel' || kind === 'mention') {
    return mutes.channelIds.has(str(data.channelId)) || mutes.serverIds.has(str(data.serverId));
  }
  if (kind === 'dm') return mutes.dmUserIds.has(str(data.fromUserId));
  if (kind === 'call') return mutes.dmUserIds.has(str(data.callerId));
  return false;
}

function seenBy(kind: NotificationKind, data: Readonly<Record<string, unknown>>, attention: Attention): boolean {
  if (!attention.active || !attention.visible) return false;
  if (kind === 'channel' || kind === 'mention') return str(data.channelId) !== '' && str(data.channelId) === attention.visibleChannelId;
  if (kind === 'dm') return str(data.fromUserId) !== '' && str(data.fromUserId) === attention.visibleDmUserId;
  if (kind === 'call') return str(data.callerId) !== '' && str(data.callerId) === attention.visibleDmUserId;
  return false;
}

export interface DecisionInput {
  request: Pick<NotificationRequest, 'kind' | 'data' | 'shouldInterrupt'>;
  settings: NotificationSettings;
  mutes: Mutes;
  attention: Attention;
  recent: RecentlyShown;
  now: number;
}

export function decideNotification({ request, settings, mutes, attention, recent, now }: DecisionInput): Decision {
  const { kind, data } = request;
  const key = notificationKey(pushTypeOf(kind, data), data);
  const call = kind === 'call';
  const quiet = (silence: Silence, cue = false): Decision => ({ cue, show: false, silence, key, requireInteraction: call, renotify: call });
  if (!request.shouldInterrupt) return quiet('not-interrupting');
  if (mutedFor(kind, data, mutes)) return quiet('muted');
  if (seenBy(kind, data, attention)) return quiet('seen');
  const at = key === null ? undefined : recent.get(key);
  if (at !== undefined && now - at < RECENT_MS) return quiet('repeat');
  const cue = settings.messageSounds && (kind === 'dm' || kind === 'mention');
  const own = SWITCH[kind];
  if (!settings.pushNotifications || (own !== undefined && !settings[own])) return quiet('switched-off', cue);
  return { cue, show: true, key, requireInteraction: call, renotify: call };
}

/**
 * Whether a push the service worker is about to show was already handled in the page: shown a
 * moment ago, or about the chat the member is looking at while the chat socket is connected.
 */
export function pushHandled(payload: { type?: unknown; data?: unknown }, s: { recent: RecentlyShown; now: number; active: boolean; connected: boolean; visibleChannelId: string | null; visibleDmUserId: string | null }): boolean {
  const type = str(payload.type);
  const data = typeof payload.data === 'object' && payload.data !== null ? (payload.data as Record<string, unknown>) : {};
  const key = notificationKey(type, data);
  const at = key === null ? undefined : s.recent.get(key);
  if (at !== undefined && s.now - at < RECENT_MS) return true;
  if (!s.active || !s.connected) return false;
  if (type === 'dm_message' || type === 'dm_reaction') return str(data.fromUserId) !== '' && str(data.fromUserId) === s.visibleDmUserId;
  if (type === 'channel_message' || type === 'mention') return str(data.channelId) !== '' && str(data.channelId) === s.visibleChannelId;
  return type === 'dm_call_incoming' || type === 'server_invite';
}
