// Presence as the service has it: a member is online while they hold a gateway socket (and a
// little beyond, see the hub's grace time), shown with the status they chose; an invisible or
// unconnected member is offline to everyone else. The member's own record keeps the chosen status.

import type { ServerRow, Store, UserRow } from '../store';
import { watchersOf } from './accounts';

// Keyed by the row itself: a reset makes new rows, so nobody stays connected across it.
const connected = new WeakSet<UserRow>();

export function setConnected(user: UserRow, on: boolean): void {
  if (on) connected.add(user);
  else connected.delete(user);
}

export function isConnected(user: UserRow): boolean {
  return connected.has(user);
}

/** The status others see. */
export function seenStatus(user: UserRow): string {
  return connected.has(user) && user.presenceStatus !== 'invisible' ? user.presenceStatus : 'offline';
}

export function isSeenOnline(user: UserRow): boolean {
  return seenStatus(user) !== 'offline';
}

export function onlineUserIds(store: Store): string[] {
  return [...store.users.values()].filter(isSeenOnline).map((u) => u.id);
}

/** The `presence_update` of a member as their watchers see it now. */
export function presenceEvent(user: UserRow): Record<string, unknown> {
  const status = seenStatus(user);
  return status === 'offline'
    ? { userId: user.id, online: false, username: user.username }
    : { userId: user.id, online: true, username: user.username, status, customStatus: user.customStatus };
}

/** Everyone who sees the member's presence (friends, co-members), each on their own scope. */
export function presenceAudience(store: Store, user: UserRow): string[] {
  return [...watchersOf(store, user)];
}

/**
 * How many of a server's members are seen online. The member asking counts as online unless
 * invisible: their own request may come before their socket has opened.
 */
export function onlineMemberCount(store: Store, server: ServerRow, viewerId?: string): number {
  return [...server.members.keys()].filter((id) => {
    const user = store.users.get(id);
    if (!user) return false;
    return id === viewerId ? user.presenceStatus !== 'invisible' : isSeenOnline(user);
  }).length;
}
