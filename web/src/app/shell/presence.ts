// Who is online and how, as the shell shows it. The statuses map wins; a status the record itself
// carries comes next; the online set decides the rest.

import type { StatusMap, User, UserStatus } from '../../core/records/user';

export type { StatusMap, UserStatus };

function entry(status: string, customStatus: string | undefined): UserStatus {
  return status === 'offline' || !customStatus ? { status } : { status, customStatus };
}

export function resolvePresence(
  userId: string,
  status: string | undefined,
  customStatus: string | undefined,
  onlineIds: ReadonlySet<string>,
  statuses: StatusMap,
): UserStatus {
  const known = statuses[userId];
  if (known) return known;
  if (status) return entry(status, customStatus);
  return { status: onlineIds.has(userId) ? 'online' : 'offline' };
}

/** Statuses of a users list: a user without one is offline. */
export function statusesFromUsers(users: ReadonlyArray<{ id: string; status?: string | undefined; customStatus?: string | undefined }>): Record<string, UserStatus> {
  const out: Record<string, UserStatus> = {};
  for (const u of users) out[u.id] = entry(u.status || 'offline', u.customStatus);
  return out;
}

/** Statuses of a friends list: without a status, the `online` flag decides. */
export function statusesFromFriends(friends: ReadonlyArray<{ id: string; status?: string | undefined; customStatus?: string | undefined; online?: boolean | undefined }>): Record<string, UserStatus> {
  const out: Record<string, UserStatus> = {};
  for (const f of friends) out[f.id] = entry(f.status || (f.online ? 'online' : 'offline'), f.customStatus);
  return out;
}

/** Overwrites the entries of the given users and keeps everyone else's. */
export function mergeStatuses(statuses: StatusMap, more: StatusMap): Record<string, UserStatus> {
  return { ...statuses, ...more };
}

/** The users list with the signed-in user's own record kept current; the same list when nothing changed. */
export function mergeCurrentUser(users: readonly User[], me: User): User[] {
  const index = users.findIndex((u) => u.id === me.id);
  if (index < 0) return [...users, me];
  const old = users[index]!;
  if (old.avatarUrl === me.avatarUrl && old.username === me.username && old.status === me.status && old.customStatus === me.customStatus) {
    return users as User[];
  }
  const next = [...users];
  const merged: User = { ...old, username: me.username, status: me.status };
  if (me.avatarUrl === undefined) delete merged.avatarUrl;
  else merged.avatarUrl = me.avatarUrl;
  if (me.customStatus === undefined) delete merged.customStatus;
  else merged.customStatus = me.customStatus;
  next[index] = merged;
  return next;
}

/** Replaces a user's fields, or appends the user. */
export function upsertUser(users: readonly User[], user: User): User[] {
  const index = users.findIndex((u) => u.id === user.id);
  if (index < 0) return [...users, user];
  const next = [...users];
  next[index] = { ...users[index]!, ...user };
  return next;
}
