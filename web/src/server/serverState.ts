// The rules over the member's list of servers: where a channel belongs by its type, what a
// refresh of the list may change, the figures a statistics record carries into its server, and
// what the shell derives from the list (every channel, the people of a server).

import { translate } from '../core/http/translate';
import { avatarColor, type User } from '../core/records/user';
import { channelsOf, type Channel, type ChannelCategory, type RecentActivity, type Server, type ServerMember } from '../core/records/server';

/** The figures of a statistics record that its server keeps. */
export const STAT_FIELDS = ['memberCount', 'onlineCount', 'voiceCount', 'messagesWeek', 'activeMembersWeek', 'voiceSecondsTotal'] as const;

/** What a refresh of the list takes over for a server already held. */
const REFRESH_FIELDS = ['categories', 'memberCount', 'onlineCount', 'voiceCount', 'unreadCount'] as const;

/** Copies the statistics' figures (those that are numbers) into that server; other servers stay as they are. */
export function applyServerStats(servers: Server[], serverId: string, stats: unknown): Server[] {
  if (!stats || typeof stats !== 'object') return servers;
  const s = stats as Record<string, unknown>;
  const figures = STAT_FIELDS.filter((k) => typeof s[k] === 'number' && Number.isFinite(s[k]));
  if (figures.length === 0 || !servers.some((x) => x.id === serverId)) return servers;
  return servers.map((x) => (x.id === serverId ? { ...x, ...Object.fromEntries(figures.map((k) => [k, s[k]])) } : x));
}

/** A fresh list applied to the held one: held servers take its channels and counts; none is added or dropped. */
export function mergeServerRefresh(held: Server[], answer: readonly Server[]): Server[] {
  const byId = new Map(answer.map((s) => [s.id, s]));
  let changed = false;
  const next = held.map((server) => {
    const fresh = byId.get(server.id);
    if (!fresh) return server;
    changed = true;
    return { ...server, ...Object.fromEntries(REFRESH_FIELDS.map((k) => [k, fresh[k]])) } as Server;
  });
  return changed ? next : held;
}

/**
 * The channel taken out of every category and put at the end of the one of its type; categories
 * it leaves empty go, the target category is made (with its translated name) when missing.
 */
export function placeChannel(server: Server, channel: Channel): Server {
  const categories: ChannelCategory[] = [];
  let target: ChannelCategory | null = null;
  for (const category of server.categories) {
    const channels = category.channels.filter((c) => c.id !== channel.id);
    if (category.id === channel.type) {
      target = { ...category, channels: [...channels, channel] };
      categories.push(target);
    } else if (channels.length > 0) {
      categories.push(channels.length === category.channels.length ? category : { ...category, channels });
    }
  }
  if (!target) categories.push({ id: channel.type, name: translate(`apiCat.${channel.type}`), channels: [channel] });
  return { ...server, categories };
}

/** The server without that channel; a category left empty goes with it. */
export function removeChannel(server: Server, channelId: string): Server {
  if (!channelsOf(server).some((c) => c.id === channelId)) return server;
  const categories = server.categories
    .map((category) => ({ ...category, channels: category.channels.filter((c) => c.id !== channelId) }))
    .filter((category) => category.channels.length > 0);
  return { ...server, categories };
}

/** Every channel of every server the member belongs to. */
export function allServerChannels(servers: readonly Server[]): Channel[] {
  return servers.flatMap(channelsOf);
}

/** Every channel the shell may show: the member's servers' and a previewed server's. */
export function allChannels(servers: readonly Server[], preview: Server | null): Channel[] {
  return preview && !servers.some((s) => s.id === preview.id) ? [...allServerChannels(servers), ...channelsOf(preview)] : allServerChannels(servers);
}

/**
 * The people of the selected server (those a task list can be given to): its members as the
 * known users (with the member's name and picture where the member row has them), unknown ones
 * offline with a colour of their own; the member first when missing; only the member otherwise.
 */
export function selectedServerTaskUsers(members: readonly ServerMember[] | undefined, users: readonly User[], me: User): User[] {
  if (!members || members.length === 0) return [me];
  const known = new Map(users.map((u) => [u.id, u]));
  const out: User[] = [];
  for (const member of members) {
    const id = typeof member.userId === 'string' ? member.userId : '';
    if (!id || out.some((u) => u.id === id)) continue;
    const user = known.get(id) ?? (id === me.id ? me : undefined);
    const username = typeof member.username === 'string' && member.username ? member.username : undefined;
    const avatarUrl = typeof member.avatarUrl === 'string' && member.avatarUrl ? member.avatarUrl : undefined;
    if (user) {
      const merged: User = { ...user };
      if (username) merged.username = username;
      if (avatarUrl) merged.avatarUrl = avatarUrl;
      out.push(merged);
    } else {
      const stranger: User = { id, username: username ?? id.slice(0, 8), nickname: '', status: 'offline', avatarColor: avatarColor(id), role: '' };
      if (avatarUrl) stranger.avatarUrl = avatarUrl;
      out.push(stranger);
    }
  }
  if (!out.some((u) => u.id === me.id)) out.unshift(me);
  return out;
}

/** The service's activity rows as the panel lists them. */
export function activityOf(raw: readonly unknown[]): RecentActivity[] {
  const out: RecentActivity[] = [];
  for (const item of raw) {
    const o = item as Record<string, unknown> | null;
    if (!o || typeof o.userId !== 'string' || !o.userId) continue;
    const entry: RecentActivity = {
      userId: o.userId,
      username: typeof o.username === 'string' ? o.username : '',
      voiceSeconds: typeof o.voiceSeconds === 'number' && Number.isFinite(o.voiceSeconds) ? o.voiceSeconds : 0,
      messages: typeof o.messageCount === 'number' ? o.messageCount : typeof o.messages === 'number' ? o.messages : 0,
    };
    if (typeof o.avatarUrl === 'string' && o.avatarUrl) entry.avatarUrl = o.avatarUrl;
    out.push(entry);
  }
  return out;
}
