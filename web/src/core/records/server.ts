import { translate } from '../http/translate';
import { assignDefined, bool, int, isObject, list, optStr, str, type Json } from './fields';

export type ChannelType = 'text' | 'voice';

export interface Channel {
  id: string;
  name: string;
  type: ChannelType;
  serverId: string;
  private: boolean;
  unreadCount: number;
  latestMessage?: unknown;
  canSendMessages: boolean;
  canJoinVoice: boolean;
  canSpeakVoice: boolean;
}

export interface ChannelCategory {
  id: ChannelType;
  name: string;
  channels: Channel[];
}

export const SERVER_RIGHTS = [
  'canManageRoles',
  'canManageChannels',
  'canViewAuditLog',
  'canCreateInvites',
  'canDeleteMessages',
  'canPinMessages',
  'canRecordVoice',
] as const;
export const CHANNEL_RIGHTS = ['canSendMessages', 'canJoinVoice', 'canSpeakVoice'] as const;

type ServerRights = Record<(typeof SERVER_RIGHTS)[number], boolean>;
type ChannelRights = Record<(typeof CHANNEL_RIGHTS)[number], boolean>;

export interface Server extends ServerRights {
  id: string;
  name: string;
  username: string;
  isPublic: boolean;
  isMember: boolean;
  acronym: string;
  color: string;
  iconUrl?: string;
  categories: ChannelCategory[];
  memberCount: number;
  onlineCount: number;
  voiceCount: number;
  unreadCount: number;
  ownerId: string;
  preview?: boolean;
  /** Figures the statistics bring (the server list does not carry them). */
  messagesWeek?: number;
  activeMembersWeek?: number;
  voiceSecondsTotal?: number;
}

export interface Role extends ServerRights, ChannelRights {
  id: string;
  name: string;
  color: string;
}

/** One role's rule on one channel; null inherits the role's own right. */
export interface ChannelOverride {
  roleId: string;
  canView: boolean | null;
  canSendMessages: boolean | null;
  canJoinVoice: boolean | null;
  canSpeakVoice: boolean | null;
}

export interface ServerMember {
  userId: string;
  username: string;
  avatarUrl?: string;
  [field: string]: unknown;
}

export interface MemberRoles {
  userId: string;
  roleIds: string[];
}

export interface RoleTag {
  name: string;
  color: string;
}

export interface ServerStats {
  memberCount: number;
  onlineCount: number;
  voiceCount: number;
  messagesWeek: number;
  activeMembersWeek: number;
  voiceSecondsTotal: number;
  messagesPerDay: unknown[];
}

/** One member's recent doings in a server, as its panel lists them. */
export interface RecentActivity {
  userId: string;
  username: string;
  avatarUrl?: string;
  voiceSeconds: number;
  messages: number;
}

/**
 * The activity list of one server, as the panel holds it: whose it is and whether its load has
 * answered, so a list is never shown under another server, nor an empty one taken for "no activity".
 */
export interface ActivityList {
  serverId: string | null;
  status: 'loading' | 'loaded' | 'failed';
  entries: RecentActivity[];
}

export const NO_ACTIVITY: ActivityList = { serverId: null, status: 'loaded', entries: [] };

/** The list to show for a server: its own, else a load that has not answered yet. */
export function activityFor(list: ActivityList, serverId: string): ActivityList {
  return list.serverId === serverId ? list : { serverId, status: 'loading', entries: [] };
}

export interface InvitePreview {
  id: string;
  name: string;
  memberCount: number;
  iconUrl?: string;
  acronym: string;
  color: string;
}

export const BUILT_IN_ROLE_NAMES = ['Owner', 'Member'] as const;

const SYSTEM_ROLE_KEYS = new Set<string>(BUILT_IN_ROLE_NAMES.map((name) => name.toLowerCase()));

/**
 * Whether a name is one of the built-in roles the service assigns itself. Compared trimmed and
 * without case, so " owner" or "MEMBER" can neither pass for a custom role nor be taken by one.
 */
export function isSystemRoleName(name: string): boolean {
  return SYSTEM_ROLE_KEYS.has(name.trim().toLowerCase());
}

/** The fields of a role that has not been saved yet. */
export function newRole(): Omit<Role, 'id'> {
  return {
    name: '',
    color: '#8b7bff',
    canManageRoles: false,
    canManageChannels: false,
    canViewAuditLog: false,
    canCreateInvites: false,
    canDeleteMessages: false,
    canPinMessages: false,
    canRecordVoice: false,
    canSendMessages: true,
    canJoinVoice: true,
    canSpeakVoice: true,
  };
}

function rights<K extends string>(names: readonly K[], raw: Json): Record<K, boolean> {
  return Object.fromEntries(names.map((name) => [name, bool(raw[name])])) as Record<K, boolean>;
}

export function normaliseChannel(raw: unknown): Channel {
  const c: Json = isObject(raw) ? raw : {};
  const channel: Channel = {
    id: str(c.id),
    name: str(c.name),
    type: c.type === 'voice' ? 'voice' : 'text',
    serverId: str(c.serverId),
    private: bool(c.private),
    unreadCount: int(c.unreadCount),
    ...rights(CHANNEL_RIGHTS, c),
  };
  if (c.latestMessage !== undefined && c.latestMessage !== null) channel.latestMessage = c.latestMessage;
  return channel;
}

/** Text channels, then voice channels, each in the service's order; empty categories are left out. */
export function channelCategories(rawChannels: unknown): ChannelCategory[] {
  const channels = list(rawChannels).map(normaliseChannel);
  const categories: ChannelCategory[] = [];
  for (const type of ['text', 'voice'] as const) {
    const ofType = channels.filter((channel) => channel.type === type);
    if (ofType.length > 0) categories.push({ id: type, name: translate(`apiCat.${type}`), channels: ofType });
  }
  return categories;
}

export function normaliseServer(raw: unknown, options: { preview?: boolean } = {}): Server {
  const s: Json = isObject(raw) ? raw : {};
  const server: Server = {
    id: str(s.id),
    name: str(s.name),
    username: str(s.username),
    isPublic: bool(s.isPublic),
    isMember: bool(s.isMember),
    acronym: str(s.acronym),
    color: str(s.color),
    categories: channelCategories(s.channels),
    memberCount: int(s.memberCount),
    onlineCount: int(s.onlineCount),
    voiceCount: int(s.voiceCount),
    unreadCount: int(s.unreadCount),
    ownerId: str(s.ownerId),
    ...rights(SERVER_RIGHTS, s),
  };
  assignDefined(server, { iconUrl: optStr(s.iconUrl) });
  if (options.preview) server.preview = true;
  return server;
}

export function defaultServerStats(): ServerStats {
  return {
    memberCount: 0,
    onlineCount: 0,
    voiceCount: 0,
    messagesWeek: 0,
    activeMembersWeek: 0,
    voiceSecondsTotal: 0,
    messagesPerDay: [],
  };
}

/** Statistics as sent, each missing or unusable figure at its default. */
export function normaliseServerStats(raw: unknown): ServerStats {
  const s: Json = isObject(raw) ? raw : {};
  const d = defaultServerStats();
  return {
    memberCount: int(s.memberCount, d.memberCount),
    onlineCount: int(s.onlineCount, d.onlineCount),
    voiceCount: int(s.voiceCount, d.voiceCount),
    messagesWeek: int(s.messagesWeek, d.messagesWeek),
    activeMembersWeek: int(s.activeMembersWeek, d.activeMembersWeek),
    voiceSecondsTotal: int(s.voiceSecondsTotal, d.voiceSecondsTotal),
    messagesPerDay: Array.isArray(s.messagesPerDay) ? s.messagesPerDay : d.messagesPerDay,
  };
}

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/**
 * A colour the service sent, kept only in the "#rrggbb" form: it goes into inline styles, where any
 * other text could carry a value the page never meant to apply. Anything else gives "".
 */
export function hexColour(value: unknown): string {
  return typeof value === 'string' && HEX_COLOUR.test(value) ? value : '';
}

/** A role as sent: its colour in the one form the client uses, else the default; every flag a bool. */
export function normaliseRole(raw: unknown): Role {
  const r: Json = isObject(raw) ? raw : {};
  return {
    id: str(r.id),
    name: str(r.name),
    color: hexColour(r.color) || newRole().color,
    ...rights(SERVER_RIGHTS, r),
    ...rights(CHANNEL_RIGHTS, r),
  };
}

/** Role tags as a map from user id to the role's name and colour. */
export function roleTagMap(raw: unknown): Map<string, RoleTag> {
  const map = new Map<string, RoleTag>();
  for (const entry of list(raw)) {
    if (!isObject(entry) || typeof entry.userId !== 'string') continue;
    map.set(entry.userId, { name: str(entry.roleName), color: hexColour(entry.roleColor) });
  }
  return map;
}

export function normaliseInvitePreview(raw: unknown): InvitePreview {
  const p: Json = isObject(raw) ? raw : {};
  return assignDefined<InvitePreview>(
    { id: str(p.id), name: str(p.name), memberCount: int(p.memberCount), acronym: str(p.acronym), color: str(p.color) },
    { iconUrl: optStr(p.iconUrl) },
  );
}

export function channelsOf(server: Server): Channel[] {
  return server.categories.flatMap((c) => c.channels);
}

/** The server whose channels include the channel, among members' servers and the preview. */
export function serverOfChannel(servers: readonly Server[], channelId: string, preview: Server | null = null): Server | undefined {
  const all = preview ? [...servers, preview] : servers;
  return all.find((s) => s.categories.some((c) => c.channels.some((ch) => ch.id === channelId)));
}
