// What a live-event handler sees and what it asks for. Handlers are pure: each feature writes its
// own over the part of the shell's state it declares, and returns the next state with a list of
// effects (requests, notifications, timers) that the shell then carries out.

import type { User } from '../records/user';

export type Envelope = Readonly<Record<string, unknown>>;

export interface EventContext {
  currentUser: User;
  /** The member is looking at the app (focused window, visible page). */
  appActive: boolean;
  visibleChannelId: string | null;
  visibleDmUserId: string | null;
  mutedChannelIds: ReadonlySet<string>;
  mutedServerIds: ReadonlySet<string>;
  mutedDMUserIds: ReadonlySet<string>;
  /** The current time as ISO text. */
  now: string;
  t: (key: string, values?: Record<string, unknown>) => string;
}

export interface NotificationRequest {
  kind: 'channel' | 'dm' | 'mention' | 'friend_request' | 'call';
  title: string;
  body: string;
  url: string;
  tag: string;
  data: Record<string, unknown>;
  shouldInterrupt: boolean;
}

/** What became of a notification: shown, replaced by its fallback toast, or kept quiet. */
export type NotifyOutcome = 'shown' | 'toast' | 'suppressed';

/** An effect asked for by a handler over state `S`; only a timer's change needs to know `S`. */
export type Effect<S> =
  | { kind: 'notify'; request: NotificationRequest; toastIfNotShown?: string }
  | { kind: 'toast'; text: string; type: 'info' | 'error' | 'success' }
  | { kind: 'markChannelRead'; channelId: string }
  | { kind: 'markDmRead'; userId: string; messageId: string }
  | { kind: 'refreshUnreads' }
  | { kind: 'reread'; what: 'friends' | 'users' | 'online' | 'server' | 'dmPins'; id?: string }
  | { kind: 'timer'; key: string; ms: number; apply: (state: S) => S }
  | { kind: 'closeNotifications'; tag: string }
  | { kind: 'windowEvent'; name: string; detail: unknown }
  | { kind: 'confirmInvite'; text: string; token: string }
  | { kind: 'leaveCall' }
  | { kind: 'joinCue' }
  | { kind: 'userUpdate'; status: string; customStatus?: string }
  | { kind: 'refreshVoice'; delay: number; force: boolean }
  | { kind: 'serverStats'; serverId: string; stats: unknown }
  | { kind: 'refreshRoleTags'; serverId: string };

export interface Outcome<S> {
  state: S;
  effects: Effect<S>[];
}

/**
 * A handler over any state that holds the part `S` it declares: it hands the rest back as it
 * came, so the shell binds it to its whole state without copying between shapes.
 */
export type EventHandler<S> = <T extends S>(state: T, event: Envelope, ctx: EventContext) => Outcome<T>;

/** A feature's handlers by event type. */
export type EventTable<S> = Readonly<Record<string, EventHandler<S>>>;

/** How long a typing, recording or activity indicator stays without a fresh event. */
export const INDICATOR_EXPIRY_MS = 3000;

/** The activities a member may be shown doing in a chat. */
export const ACTIVITY_KINDS: ReadonlySet<string> = new Set(['photo', 'video', 'document', 'sticker']);
