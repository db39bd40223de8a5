// Servers and their channels: who is a member, what a member may do there, and the lookups every
// area makes before it touches a server's or a channel's rows.

import { onlineMemberCount } from './presence';
import { refuse, type Refusal } from './refusal';
import { CHANNEL_RIGHTS, SERVER_RIGHTS, type ChannelRow, type ServerRow, type Store, type UserRow } from '../store';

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

export function can(server: ServerRow, userId: string, right: string): boolean {
  return serverRights(server, userId)[right] === true;
}

export interface ChannelAccess {
  canView: boolean;
  canSendMessages: boolean;
  canJoinVoice: boolean;
  canSpeakVoice: boolean;
}

/** One role's rule on one channel, as the service reads a stored override. */
function overrideOf(channel: ChannelRow, roleId: string): Record<string, unknown> | undefined {
  const found = channel.overrides.find((o) => typeof o === 'object' && o !== null && (o as Record<string, unknown>).roleId === roleId);
  return found as Record<string, unknown> | undefined;
}

/**
 * What a member may do in one channel. The owner may do everything; anyone else holds the Member
 * role and their own roles, and a right is theirs when one of those roles has it, a role's rule on
 * the channel taking the place of the role's own right. A private channel is seen only through a
 * rule that lets a role view it.
 */
export function channelAccess(server: ServerRow, channel: ChannelRow, userId: string | undefined): ChannelAccess {
  if (userId !== undefined && userId === server.ownerId) return { canView: true, canSendMessages: true, canJoinVoice: true, canSpeakVoice: true };
  if (userId === undefined || !server.members.has(userId)) {
    return { canView: !channel.private, canSendMessages: false, canJoinVoice: false, canSpeakVoice: false };
  }
  const roleIds = server.members.get(userId) ?? [];
  const roles = server.roles.filter((r) => r.name === 'Member' || roleIds.includes(r.id));
  const held = (right: keyof ChannelAccess, base: (role: (typeof roles)[number]) => boolean): boolean =>
    roles.some((role) => {
      const rule = overrideOf(channel, role.id)?.[right];
      return typeof rule === 'boolean' ? rule : base(role);
    });
  const canView = held('canView', () => !channel.private);
  return {
    canView,
    canSendMessages: canView && held('canSendMessages', (r) => r.rights.canSendMessages === true),
    canJoinVoice: canView && held('canJoinVoice', (r) => r.rights.canJoinVoice === true),
    canSpeakVoice: canView && held('canSpeakVoice', (r) => r.rights.canSpeakVoice === true),
  };
}

/** A server as a user may see it: public servers to anyone, the rest to their members. */
export function visibleServer(store: Store, serverId: string, user: UserRow | undefined): ServerRow | 'missing' | 'hidden' {
  const server = store.servers.get(serverId);
  if (!server) return 'missing';
  if (!server.isPublic && (!user || !server.members.has(user.id))) return 'hidden';
  return server;
}

/** The server of a member, or the service's refusal. */
export function memberServer(store: Store, serverId: string, user: UserRow): ServerRow | Refusal {
  const server = visibleServer(store, serverId, user);
  if (server === 'missing') return refuse(404, 'server not found');
  if (server === 'hidden' || !server.members.has(user.id)) return refuse(403, 'not a member of this server');
  return server;
}

/** A channel and its server for one of the server's members, or the service's refusal. */
export function memberChannel(store: Store, userId: string, channelId: string): { channel: ChannelRow; server: ServerRow } | Refusal {
  const channel = store.channels.get(channelId);
  const server = channel ? store.servers.get(channel.serverId) : undefined;
  if (!channel || !server) return refuse(404, 'channel not found');
  if (!server.members.has(userId)) return refuse(403, 'not a member of this channel');
  // A channel the member may not see is not theirs to read or change.
  if (!channelAccess(server, channel, userId).canView) return refuse(404, 'channel not found');
  return { channel, server };
}

export function isChannelMember(store: Store, channelId: string, userId: string): boolean {
  const channel = store.channels.get(channelId);
  const server = channel ? store.servers.get(channel.serverId) : undefined;
  return channel !== undefined && server !== undefined && server.members.has(userId) && channelAccess(server, channel, userId).canView;
}

/** A new server with the two channels the service starts every server with. */
export function createServer(store: Store, ownerId: string, name: string, options: { username: string; isPublic: boolean; color?: string }): ServerRow {
  const server = store.addServer(ownerId, name, options);
  store.addChannel(server.id, 'general', 'text');
  store.addChannel(server.id, 'Voice', 'voice');
  return server;
}

export function deleteServer(store: Store, serverId: string): void {
  store.servers.delete(serverId);
  for (const c of [...store.channels.values()]) if (c.serverId === serverId) store.channels.delete(c.id);
}

export function join(server: ServerRow, userId: string): void {
  server.members.set(userId, server.members.get(userId) ?? []);
}

/** Members ranked by what they wrote in the server, the most active first, as the service ranks them. */
export function serverActivity(store: Store, server: ServerRow): Array<{ userId: string; username: string; voiceSeconds: number; messageCount: number }> {
  const counts = new Map<string, number>();
  for (const channel of store.channels.values()) {
    if (channel.serverId !== server.id) continue;
    for (const row of store.messages.get(channel.id) ?? []) if (!row.deleted) counts.set(row.authorId, (counts.get(row.authorId) ?? 0) + 1);
  }
  const entries = [...server.members.keys()].map((id) => ({ userId: id, username: store.users.get(id)?.username ?? '', voiceSeconds: 0, messageCount: counts.get(id) ?? 0 }));
  entries.sort((a, b) => b.messageCount - a.messageCount || a.username.localeCompare(b.username));
  return entries;
}

/** A server's figures; a member counts as online while seen online (the asking member always, unless invisible). */
export function serverStats(store: Store, server: ServerRow, viewerId?: string): Record<string, unknown> {
  const activity = serverActivity(store, server);
  const messagesWeek = activity.reduce((sum, a) => sum + a.messageCount, 0);
  return {
    memberCount: server.members.size, onlineCount: onlineMemberCount(store, server, viewerId), voiceCount: 0, messagesWeek,
    activeMembersWeek: activity.filter((a) => a.messageCount > 0).length, voiceSecondsTotal: 0, messagesPerDay: [],
  };
}

/** The scopes of the gateway a user may follow: their own, and the servers and channels they belong to. */
export function mayFollow(store: Store, userId: string, scope: string): boolean {
  const colon = scope.indexOf(':');
  const [kind, id] = [scope.slice(0, colon), scope.slice(colon + 1)];
  if (kind === 'user') return id === userId;
  if (kind === 'server') return store.servers.get(id)?.members.has(userId) ?? false;
  if (kind === 'channel') return isChannelMember(store, id, userId);
  return false;
}
