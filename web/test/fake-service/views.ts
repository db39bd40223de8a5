// The service's JSON for its rows, as a given user sees them.

import { channelUnreadsOf } from './domain/conversations';
import { isSeenOnline, onlineMemberCount, seenStatus } from './domain/presence';
import { channelAccess, serverRights } from './domain/servers';
import { SERVER_RIGHTS, type ChannelRow, type MessageRow, type ServerRow, type Store, type UserRow } from './store';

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

/** A member as others see them: offline unless connected, and never invisible. */
export function publicUserJson(user: UserRow): Record<string, unknown> {
  const out: Record<string, unknown> = { id: user.id, username: user.username, nickname: user.nickname, presenceStatus: seenStatus(user), online: isSeenOnline(user) };
  if (user.avatarUrl) out.avatarUrl = user.avatarUrl;
  return out;
}

export function channelJson(channel: ChannelRow, rights: { canSendMessages?: boolean; canJoinVoice?: boolean; canSpeakVoice?: boolean }): Record<string, unknown> {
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
  // Each channel as this member may use it; private channels they may not see are left out.
  const channels = [...store.channels.values()].filter((c) => c.serverId === server.id).map((c) => ({ c, access: channelAccess(server, c, userId) })).filter((x) => x.access.canView);
  const out: Record<string, unknown> = {
    id: server.id,
    name: server.name,
    username: server.username,
    isPublic: server.isPublic,
    isMember: userId !== undefined && server.members.has(userId),
    acronym: server.acronym,
    color: server.color,
    channels: channels.map(({ c, access }) => ({ ...channelJson(c, access), unreadCount: (userId && channelUnreadsOf(store, userId)[c.id]) || 0 })),
    memberCount: server.members.size,
    onlineCount: onlineMemberCount(store, server, userId),
    voiceCount: 0,
    unreadCount: 0,
    ownerId: server.ownerId,
    ...Object.fromEntries(SERVER_RIGHTS.map((r) => [r, rights[r] ?? false])),
  };
  if (server.iconUrl) out.iconUrl = server.iconUrl;
  return out;
}

export function messageJson(row: MessageRow): Record<string, unknown> {
  const out: Record<string, unknown> = { ...row, reactions: row.reactions.map((r) => ({ emoji: r.emoji, count: r.userIds.length, userIds: [...r.userIds] })) };
  if (row.deleted) out.content = '';
  return out;
}
