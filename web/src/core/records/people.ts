import { isObject, optStr, str } from './fields';

export interface DmConversation {
  otherUserId: string;
  email?: string;
  username: string;
  nickname: string;
  avatarUrl?: string;
  preview: string;
  lastMessageId?: string;
  lastMessageAuthorId?: string;
  lastMessageAt?: string;
  lastMessageDeleted?: boolean;
  lastMessageHasAttachment?: boolean;
  unreadCount: number;
  readByOther?: boolean;
  status?: string;
  /** A friend without any conversation yet. */
  isEmpty?: boolean;
}

export interface AuthSession {
  id: string;
  deviceName: string;
  browser: string;
  os: string;
  ip: string;
  lastLoginAt: string;
  lastSeenAt: string;
  expiresAt: string;
  revokedAt?: string;
  current: boolean;
}

export function normaliseAuthSession(raw: unknown): AuthSession {
  const r = isObject(raw) ? raw : {};
  const session: AuthSession = {
    id: str(r.id), deviceName: str(r.deviceName), browser: str(r.browser), os: str(r.os), ip: str(r.ip),
    lastLoginAt: str(r.lastLoginAt), lastSeenAt: str(r.lastSeenAt), expiresAt: str(r.expiresAt), current: r.current === true,
  };
  const revokedAt = optStr(r.revokedAt);
  if (revokedAt) session.revokedAt = revokedAt;
  return session;
}

/** A sign-in session still counts while it is not revoked and has not expired. */
export function isSessionActive(session: AuthSession, now: Date = new Date()): boolean {
  if (session.revokedAt) return false;
  const expires = Date.parse(session.expiresAt);
  return Number.isFinite(expires) && expires > now.getTime();
}

export interface FriendRequest {
  id: string;
  from: { id: string; username: string; nickname: string; avatarUrl?: string };
}

export function normaliseFriendRequest(raw: unknown): FriendRequest {
  const r = isObject(raw) ? raw : {};
  const from = isObject(r.from) ? r.from : {};
  const request: FriendRequest = {
    id: str(r.id),
    from: { id: str(from.id), username: str(from.username), nickname: str(from.nickname) },
  };
  const avatarUrl = optStr(from.avatarUrl);
  if (avatarUrl !== undefined) request.from.avatarUrl = avatarUrl;
  return request;
}
