import { assignDefined, isObject, optBool, optStr, str, type Json } from './fields';

export type PresenceStatus = 'online' | 'idle' | 'dnd' | 'invisible' | 'offline';

/** How a member is shown: their status, and a custom one only while not offline. */
export interface UserStatus {
  status: string;
  customStatus?: string;
}

export type StatusMap = Readonly<Record<string, UserStatus>>;

export interface User {
  id: string;
  email?: string;
  username: string;
  nickname: string;
  status: string;
  customStatus?: string;
  avatarColor: string;
  avatarUrl?: string;
  bio?: string;
  role: string;
  authProvider?: string;
  hasPassword?: boolean;
  locale?: string;
  discoverable?: boolean;
}

const AVATAR_PALETTE = ['#5865f2', '#57f287', '#fee75c', '#eb459e', '#ed4245', '#f0b232', '#3ba55d', '#faa61a'];

/** A colour that stays the same for a user everywhere: a 31-based hash of the id's UTF-16 units. */
export function avatarColor(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return AVATAR_PALETTE[h % AVATAR_PALETTE.length]!;
}

/**
 * Builds a `User` from the service's user object. `discoverable` is kept for a bare user object
 * (session check, profile, lists) and dropped when the user came wrapped in a login answer.
 */
export function normaliseUser(raw: unknown, options: { keepDiscoverable?: boolean } = {}): User {
  const u: Json = isObject(raw) ? raw : {};
  const id = str(u.id);
  const user: User = {
    id,
    username: str(u.username),
    nickname: str(u.nickname),
    status: optStr(u.presenceStatus) ?? 'online',
    avatarColor: avatarColor(id),
    role: str(u.role),
  };
  return assignDefined(user, {
    email: optStr(u.email),
    customStatus: optStr(u.customStatus),
    avatarUrl: optStr(u.avatarUrl),
    bio: optStr(u.bio),
    authProvider: optStr(u.authProvider),
    hasPassword: optBool(u.hasPassword),
    locale: optStr(u.locale),
    discoverable: options.keepDiscoverable === false ? undefined : optBool(u.discoverable),
  });
}

/** True for the service's user object: an object (not a list) whose `id` is a non-empty text. */
export function isUserRecord(raw: unknown): boolean {
  return isObject(raw) && typeof raw.id === 'string' && raw.id !== '';
}

/** The user of a login answer ({`user`, `token`?}). */
export function userFromLoginAnswer(answer: unknown): User {
  return normaliseUser(isObject(answer) ? answer.user : undefined, { keepDiscoverable: false });
}
