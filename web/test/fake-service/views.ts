// The service's JSON for its rows, as a given user sees them.

import { CHANNEL_RIGHTS, SERVER_RIGHTS, type ChannelRow, type ServerRow, type Store, type UserRow } from './store';
import type { ApiRequest } from './router';
import { channelUnreadsOf } from './routes/space';

export const SESSION_COOKIE = 'quorvale_session';

export function userJson(user: UserRow): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: user.id,
    email: user.email,
    username: user.username,
    nickname: user.nickname,
    presenceStatus: user.presenceStatus,
    customStatus: user.customStatus,
    bio: user.bio,
    role: user.role,
    authProvider: user.authProvider,
    hasPassword: user.password !== null,
    discoverable: user.discoverable,
  };
  if (user.avatarUrl) out.avatarUrl = user.avatarUrl;
  if (user.locale) out.locale = user.locale;
  return out;
}

export function publicUserJson(user: UserRow): Record<string, unknown> {
  const out: Record<string, unknown> = { id: user.id, username: user.username, nickname: user.nickname, presenceStatus: user.presenceStatus };
  if (user.avatarUrl) out.avatarUrl = user.avatarUrl;
  return out;
}

export function serverRights(server: ServerRow, userId: string | undefined): Record<string, boolean> {
  const owner = userId === server.ownerId;
  const roleIds = userId ? server.members.get(userId) ?? [] : [];
  const roles = server.roles.filter((r) => r.name === 'Member' || roleIds.includes(r.id));
  const rights: Record<string, boolean> = {};
  for (const right of [...SERVER_RIGHTS, ...CHANNEL_RIGHTS]) {
    rights[right] = owner || (userId !== undefined && server.members.has(userId) && roles.some((r) => r.rights[right] === true));
  }
  return rights;
}

export function channelJson(channel: ChannelRow, rights: Record<string, boolean>): Record<string, unknown> {
  return {
    id: channel.id,
    name: channel.name,
    type: channel.type,
    serverId: channel.serverId,
    private: channel.private,
    unreadCount: 0,
    canSendMessages: rights.canSendMessages ?? false,
    canJoinVoice: rights.canJoinVoice ?? false,
    canSpeakVoice: rights.canSpeakVoice ?? false,
  };
}

export function serverJson(store: Store, server: ServerRow, userId: string | undefined): Record<string, unknown> {
  const rights = serverRights(server, userId);
  const channels = [...store.channels.values()].filter((c) => c.serverId === server.id);
  const out: Record<string, unknown> = {
    id: server.id,
    name: server.name,
    username: server.username,
    isPublic: server.isPublic,
    isMember: userId !== undefined && server.members.has(userId),
    acronym: server.acronym,
    color: server.color,
    channels: channels.map((c) => ({ ...channelJson(c, rights), unreadCount: (userId && channelUnreadsOf(store, userId)[c.id]) || 0 })),
    memberCount: server.members.size,
    onlineCount: server.members.size,
    voiceCount: 0,
    unreadCount: 0,
    ownerId: server.ownerId,
    ...Object.fromEntries(SERVER_RIGHTS.map((r) => [r, rights[r] ?? false])),
  };
  if (server.iconUrl) out.iconUrl = server.iconUrl;
  return out;
}

function cookies(header: string | undefined): Map<string, string> {
  const map = new Map<string, string>();
  for (const part of (header ?? '').split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0) map.set(part.slice(0, eq).trim(), part.slice(eq + 1).trim());
  }
  return map;
}

/** The session of a request: the bearer token, else the session cookie. */
export function sessionToken(request: Pick<ApiRequest, 'headers'>): string | undefined {
  const authorization = request.headers.authorization;
  if (authorization?.startsWith('Bearer ')) return authorization.slice('Bearer '.length).trim();
  return cookies(request.headers.cookie).get(SESSION_COOKIE);
}

export function currentUser(request: ApiRequest): UserRow | undefined {
  const tokenText = sessionToken(request);
  const session = tokenText ? request.store.sessions.get(tokenText) : undefined;
  return session ? request.store.users.get(session.userId) : undefined;
}

export function sessionCookie(value: string, secure: boolean): string {
  return `${SESSION_COOKIE}=${value}; Path=/; HttpOnly; SameSite=Lax${secure ? '; Secure' : ''}`;
}

export function expiredCookie(): string {
  return `${SESSION_COOKIE}=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0`;
}

/** A fresh session token for a signed-in user whose credentials changed. */
export function signInToken(request: ApiRequest, user: UserRow): string {
  return request.store.openSession(user.id).token;
}
