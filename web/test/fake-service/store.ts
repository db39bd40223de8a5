// The service's state for one test: plain maps, nothing on disk. Every row of every area lives
// here and nowhere else, so a reset (a new store in place of the old one) really starts from nothing.

import { randomBytes } from 'node:crypto';
import type { GatewaySession } from './gateway/hub';
import type { Json } from './gateway/protocol';
import type { MediaRoom } from './media/mediaServer';
import type { ToneTrack } from './media/tone';
import type { AuditRow } from './domain/audit';
import type { BotRow } from './domain/bot';
import { defaultTelegramAccount, type ImportSessionRow, type StickerPackRow } from './domain/stickers';

export interface UserRow {
  id: string;
  email: string;
  username: string;
  nickname: string;
  password: string | null;
  verified: boolean;
  role: 'admin' | 'user';
  presenceStatus: string;
  customStatus: string;
  bio: string;
  avatarUrl?: string;
  locale?: string;
  discoverable: boolean;
  authProvider: string;
  friendInviteToken: string;
  blocked: Set<string>;
  /** When the account was made, as the profile shows it. */
  createdAt?: string;
}

export interface SessionRow {
  /** What the member's session list names it by; the token itself is never shown. */
  id: string;
  token: string;
  userId: string;
  createdAt: string;
  /** The browser that first used it, and when it was last used. */
  userAgent?: string;
  lastSeenAt?: string;
}

export interface RoleRow {
  id: string;
  name: string;
  color: string;
  rights: Record<string, boolean>;
}

export interface ChannelRow {
  id: string;
  serverId: string;
  name: string;
  type: 'text' | 'voice';
  private: boolean;
  overrides: unknown[];
}

export interface ServerRow {
  id: string;
  name: string;
  username: string;
  acronym: string;
  color: string;
  iconUrl?: string;
  isPublic: boolean;
  ownerId: string;
  members: Map<string, string[]>;
  roles: RoleRow[];
  /** Oldest first; the audit route reads it newest first. */
  audit: AuditRow[];
}

/** A friend invited to a server: the invite they were given and the role it brings, if any. */
export interface ServerInvitationRow {
  token: string;
  serverId: string;
  fromUserId: string;
  toUserId: string;
  roleId?: string;
}

export interface FriendRequestRow {
  id: string;
  fromId: string;
  toId: string;
}

export interface MessageRow {
  id: string;
  channelId: string;
  authorId: string;
  authorUsername: string;
  content: string;
  timestamp: string;
  editedAt?: string;
  deleted?: boolean;
  replyToId?: string;
  clientMessageId?: string;
  attachmentUrl?: string;
  attachmentName?: string;
  attachmentType?: string;
  attachmentSize?: number;
  attachmentPreviewUrl?: string;
  attachmentMeta?: Record<string, unknown>;
  reactions: Array<{ emoji: string; userIds: string[] }>;
  /** A direct message's conversation id ("dm:" and both user ids); the row lives under it. */
  dmChannelId?: string;
  pinnedBy?: string;
  /** When the pin was made; the pinned list is in this order. */
  pinnedAt?: string;
  /** A comment: the channel message whose discussion holds it (the row lives there, not in the channel). */
  discussionParentId?: string;
  /** A channel message with a discussion: how many of its comments are not deleted. */
  discussionCommentCount?: number;
}

export interface StoredFile {
  name: string;
  type: string;
  bytes: Buffer;
  quality: string;
}

export interface DirectUploadRow {
  key: string;
  uploadId: string;
  userId: string;
  name: string;
  type: string;
  size: number;
  chunkSize: number;
  secret: string;
  parts: Map<number, { etag: string; bytes: Buffer }>;
}

export type RecordingStatus = 'requesting_consent' | 'recording' | 'paused' | 'processing' | 'ready' | 'failed' | 'cancelled' | 'deleted';

export interface RecordingRow {
  id: string;
  serverId: string;
  channelId: string;
  title: string;
  status: RecordingStatus;
  durationMs: number;
  requestedAt: string;
  createdAt: string;
  initiatedBy: string;
  includeCameras: boolean;
  revision: number;
  consents: Map<string, 'pending' | 'accepted' | 'declined'>;
}

export type MailKind = 'verify-email' | 'login-code' | 'reset-password' | 'telegram-email';

export interface Mail {
  seq: number;
  at: string;
  to: string;
  kind: MailKind;
  /** The six digits of a code mail. */
  code?: string;
  /** The token of a reset link. */
  token?: string;
}

export interface CallMember {
  userId: string;
  username: string;
  voiceSessionId: string;
  /** The member's voice socket session; none for the echo bot. */
  session: GatewaySession | null;
  muted: boolean;
  deafened: boolean;
  hand: boolean;
}

/** A call in a voice channel or a direct conversation, with the media server that carries it. */
export interface CallRoom {
  channelId: string;
  /** Empty for a direct call. */
  serverId: string;
  members: Map<string, CallMember>;
  media: MediaRoom | null;
  mediaLoading: Promise<MediaRoom> | null;
  tone: ToneTrack | null;
}

export interface OccupantRow {
  userId: string;
  username: string;
  muted?: boolean;
  deafened?: boolean;
}

export const SERVER_RIGHTS = [
  'canManageRoles', 'canManageChannels', 'canViewAuditLog', 'canCreateInvites', 'canDeleteMessages',
  'canPinMessages', 'canRecordVoice',
] as const;
export const CHANNEL_RIGHTS = ['canSendMessages', 'canJoinVoice', 'canSpeakVoice'] as const;

/** The code every e-mail of the fake service "sends". */
export const MAIL_CODE = '123456';

export function token(bytes = 16): string {
  return randomBytes(bytes).toString('hex');
}

export interface SeedUser {
  email: string;
  password?: string | null;
  username?: string;
  nickname?: string;
  verified?: boolean;
  role?: 'admin' | 'user';
  locale?: string;
}

export interface SeedServer {
  name: string;
  ownerEmail: string;
  username?: string;
  isPublic?: boolean;
  memberEmails?: string[];
  channels?: Array<{ name: string; type?: 'text' | 'voice' }>;
}

export interface Seed {
  users?: SeedUser[];
  servers?: SeedServer[];
  /** Pairs of e-mail addresses that are friends from the start. */
  friends?: Array<[string, string]>;
  displayUserCount?: number;
}

export class Store {
  users = new Map<string, UserRow>();
  sessions = new Map<string, SessionRow>();
  servers = new Map<string, ServerRow>();
  channels = new Map<string, ChannelRow>();
  friendRequests = new Map<string, FriendRequestRow>();
  friendships = new Set<string>();
  serverInvites = new Map<string, string>();
  /** By invite token; such an invite is also listed in `serverInvites`. */
  serverInvitations = new Map<string, ServerInvitationRow>();
  resetTokens = new Map<string, string>();
  handoffCodes = new Map<string, string>();
  wsTickets = new Map<string, string>();
  pushSubscriptions = new Map<string, { userId: string; body: unknown }>();
  mutes = { channels: new Set<string>(), dms: new Set<string>(), servers: new Set<string>() };
  displayUserCount = 1024;
  /** channel id → its messages in ascending order of time, then id */
  messages = new Map<string, MessageRow[]>();
  /** parent message id → its discussion's comments in ascending order of time, then id */
  discussions = new Map<string, MessageRow[]>();
  /** poll message id → voter id → the option voted for */
  pollVotes = new Map<string, Map<string, string>>();
  /** user id → channel id → unread count */
  channelUnreads = new Map<string, Map<string, number>>();
  /** channel id → reader id → the times of that member's read marks, in order */
  channelReads = new Map<string, Map<string, string[]>>();
  /** user id → other user id → unread count */
  dmUnreads = new Map<string, Map<string, number>>();
  /** conversation id → reader id → when that member last read it */
  dmReadAt = new Map<string, Map<string, string>>();
  /** conversation id → user ids who hid its messages up to that time ("clear for me") */
  dmHiddenBefore = new Map<string, Map<string, string>>();
  /** channel id → who the occupancy snapshot shows in its call */
  voiceOccupancy = new Map<string, OccupantRow[]>();
  /** channel id → the call running there */
  calls = new Map<string, CallRoom>();
  /** user id → the member's last call quality report */
  qualityReports = new Map<string, Json>();
  recordings = new Map<string, RecordingRow>();
  uploads = {
    files: new Map<string, StoredFile>(),
    direct: new Map<string, DirectUploadRow>(),
    links: new Map<string, { name: string; expiresAt: number }>(),
  };
  /** Sticker libraries, the pictures the service drew for them, and Telegram imports. */
  stickers = {
    packs: new Map<string, StickerPackRow>(),
    files: new Map<string, { type: string; bytes: Buffer }>(),
    imports: new Map<string, ImportSessionRow>(),
    telegram: defaultTelegramAccount(),
  };
  /** server id → its one bot */
  bots = new Map<string, BotRow>();
  /** Every mail the service "sent", oldest first. */
  outbox: Mail[] = [];
  private next = 1;

  id(prefix: string): string {
    return `${prefix}${this.next++}`;
  }

  userByEmail(email: string): UserRow | undefined {
    const wanted = email.trim().toLowerCase();
    return [...this.users.values()].find((u) => u.email.toLowerCase() === wanted);
  }

  userByNickname(nickname: string): UserRow | undefined {
    return [...this.users.values()].find((u) => u.nickname.toLowerCase() === nickname.toLowerCase());
  }

  addUser(seed: SeedUser): UserRow {
    const id = this.id('u');
    const nickname = seed.nickname ?? seed.email.split('@')[0]!.replace(/[^A-Za-z0-9_]/g, '_');
    const user: UserRow = {
      id,
      email: seed.email,
      username: seed.username ?? nickname,
      nickname,
      password: seed.password === undefined ? 'password123' : seed.password,
      verified: seed.verified ?? true,
      role: seed.role ?? 'user',
      presenceStatus: 'online',
      customStatus: '',
      bio: '',
      discoverable: true,
      authProvider: 'email',
      friendInviteToken: token(),
      blocked: new Set(),
      createdAt: new Date().toISOString(),
    };
    if (seed.locale) user.locale = seed.locale;
    this.users.set(id, user);
    return user;
  }

  openSession(userId: string): SessionRow {
    const session: SessionRow = { id: this.id('as'), token: token(24), userId, createdAt: new Date().toISOString() };
    this.sessions.set(session.token, session);
    return session;
  }

  addServer(ownerId: string, name: string, options: { username?: string; isPublic?: boolean; color?: string } = {}): ServerRow {
    const id = this.id('s');
    const server: ServerRow = {
      id,
      name,
      username: options.username ?? '',
      acronym: name.split(/\s+/).map((w) => w[0] ?? '').join('').slice(0, 3).toUpperCase(),
      color: options.color ?? '#5865f2',
      isPublic: options.isPublic ?? false,
      ownerId,
      members: new Map([[ownerId, []]]),
      roles: [
        { id: this.id('r'), name: 'Owner', color: '#f0b232', rights: allRights(true) },
        { id: this.id('r'), name: 'Member', color: '#8b7bff', rights: { ...allRights(false), ...channelDefaults() } },
      ],
      audit: [],
    };
    this.servers.set(id, server);
    return server;
  }

  addChannel(serverId: string, name: string, type: 'text' | 'voice' = 'text', isPrivate = false, overrides: unknown[] = []): ChannelRow {
    const channel: ChannelRow = { id: this.id('c'), serverId, name, type, private: isPrivate, overrides };
    this.channels.set(channel.id, channel);
    return channel;
  }

  seed(seed: Seed): { users: Record<string, string>; servers: Record<string, string> } {
    const users: Record<string, string> = {};
    const servers: Record<string, string> = {};
    for (const u of seed.users ?? []) users[u.email] = this.addUser(u).id;
    for (const s of seed.servers ?? []) {
      const owner = this.userByEmail(s.ownerEmail);
      if (!owner) throw new Error(`seed: no user ${s.ownerEmail}`);
      const options: { username?: string; isPublic?: boolean } = {};
      if (s.username !== undefined) options.username = s.username;
      if (s.isPublic !== undefined) options.isPublic = s.isPublic;
      const server = this.addServer(owner.id, s.name, options);
      for (const email of s.memberEmails ?? []) {
        const member = this.userByEmail(email);
        if (member) server.members.set(member.id, []);
      }
      for (const c of s.channels ?? [{ name: 'general' }]) this.addChannel(server.id, c.name, c.type ?? 'text');
      servers[s.name] = server.id;
    }
    for (const [a, b] of seed.friends ?? []) {
      const first = this.userByEmail(a);
      const second = this.userByEmail(b);
      if (!first || !second) throw new Error(`seed: no user ${first ? b : a}`);
      this.friendships.add([first.id, second.id].sort().join('|'));
    }
    if (typeof seed.displayUserCount === 'number') this.displayUserCount = seed.displayUserCount;
    return { users, servers };
  }
}

export function allRights(value: boolean): Record<string, boolean> {
  return Object.fromEntries([...SERVER_RIGHTS, ...CHANNEL_RIGHTS].map((r) => [r, value]));
}

function channelDefaults(): Record<string, boolean> {
  return Object.fromEntries(CHANNEL_RIGHTS.map((r) => [r, true]));
}
