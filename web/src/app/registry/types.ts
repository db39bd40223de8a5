// What an event handler sees and what it asks for. Handlers are pure: they return the next state
// and a list of effects (requests, notifications, timers) that the registry then carries out.

import type { User } from '../../core/records/user';
import type { ShellState } from '../shell/state';

export type Envelope = Readonly<Record<string, unknown>>;

export interface EventContext {
  currentUser: User;
  /** The member is looking at the app (focused window, visible page). */
  appActive: boolean;
  visibleChannelId: string | null;
  visibleDmUserId: string | null;
  mutedChannelIds: ReadonlySet<string>;
  mutedServerIds: ReadonlySet<string>;
  mutedDmUserIds: ReadonlySet<string>;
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
  interrupting: boolean;
}

export type Effect =
  | { kind: 'notify'; request: NotificationRequest; toastIfNotShown?: string }
  | { kind: 'toast'; text: string; type: 'info' | 'error' | 'success' }
  | { kind: 'markChannelRead'; channelId: string }
  | { kind: 'markDmRead'; userId: string; messageId: string }
  | { kind: 'refreshUnreads' }
  | { kind: 'reread'; what: 'friends' | 'users' | 'online' | 'server' | 'dmPins'; id?: string }
  | { kind: 'timer'; key: string; ms: number; apply: (state: ShellState) => ShellState }
  | { kind: 'closeNotifications'; tag: string }
  | { kind: 'windowEvent'; name: string; detail: unknown }
  | { kind: 'confirmInvite'; text: string; token: string }
  | { kind: 'leaveCall' }
  | { kind: 'joinCue' }
  | { kind: 'userUpdate'; status: string; customStatus?: string }
  | { kind: 'refreshVoice'; delay: number; force: boolean }
  | { kind: 'serverStats'; serverId: string; stats: unknown }
  | { kind: 'refreshRoleTags'; serverId: string };

export interface Outcome {
  state: ShellState;
  effects: Effect[];
}

export type EventHandler = (state: ShellState, event: Envelope, ctx: EventContext) => Outcome;

export const INDICATOR_EXPIRY_MS = 3000;
export const PULSE_REFRESH_DELAY_MS = 750;
