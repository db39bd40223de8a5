// Channel messages: history paged both ways and around a message, sending, editing, deleting and
// reactions, each change published on the gateway as the service does. Rows live per store, so a
// reset starts from nothing.

import { GatewayCommandError, type GatewayHub } from '../gateway/hub';
import { text } from '../gateway/protocol';
import { fail, json, type Router } from '../router';
import type { Store } from '../store';
import { signedIn } from './people';
import { addChannelUnread } from './space';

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
}

const rows = new WeakMap<Store, Map<string, MessageRow[]>>();
let counter = 0;

/** The channel's messages in ascending order of time, then id. */
export function messagesOf(store: Store, channelId: string): MessageRow[] {
  let channels = rows.get(store);
  if (!channels) rows.set(store, (channels = new Map()));
  let list = channels.get(channelId);
  if (!list) channels.set(channelId, (list = []));
  return list;
}

function compare(a: MessageRow, b: MessageRow): number {
  if (a.timestamp !== b.timestamp) return a.timestamp < b.timestamp ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Ids sort by creation, so pages of messages written in the same millisecond stay stable. */
export function messageId(): string {
  counter += 1;
  return `m${Date.now().toString(36)}${counter.toString(36).padStart(6, '0')}`;
}

export function messageJson(row: MessageRow): Record<string, unknown> {
  const out: Record<string, unknown> = { ...row, reactions: row.reactions.map((r) => ({ emoji: r.emoji, count: r.userIds.length, userIds: [...r.userIds] })) };
  if (row.deleted) out.content = '';
  return out;
}

/**
 * Writes messages straight into a channel (tests and the benchmark): `count` messages one second
 * apart ending `endAgoMs` before now, by the given authors in turn.
 */
export function seedChannelMessages(store: Store, channelId: string, options: { count: number; authorIds: string[]; endAgoMs?: number; text?: (i: number) => string; unreadFor?: boolean }): MessageRow[] {
  const list = messagesOf(store, channelId);
  const end = Date.now() - (options.endAgoMs ?? 60_000);
  const made: MessageRow[] = [];
  for (let i = 0; i < options.count; i++) {
    const authorId = options.authorIds[i % options.authorIds.length]!;
    const row: MessageRow = {
      id: messageId(),
      channelId,
      authorId,
      authorUsername: store.users.get(authorId)?.username ?? '',
      content: options.text ? options.text(i) : `Message ${i + 1}`,
      timestamp: new Date(end - (options.count - 1 - i) * 1000).toISOString(),
      reactions: [],
    };
    made.push(row);
    if (options.unreadFor) addChannelUnread(store, channelId, authorId);
  }
  list.push(...made);
  list.sort(compare);
  return made;
}

function memberChannel(store: Store, userId: string, channelId: string): { ok: true } | { ok: false; status: number; error: string } {
  const channel = store.channels.get(channelId);
  if (!channel) return { ok: false, status: 404, error: 'channel not found' };
  if (!store.servers.get(channel.serverId)?.members.has(userId)) return { ok: false, status: 403, error: 'not a member of this channel' };
  return { ok: true };
}

function findMessage(store: Store, channelId: string, messageId: string): MessageRow | undefined {
  return messagesOf(store, channelId).find((m) => m.id === messageId);
}

function publishReaction(gateway: GatewayHub, row: MessageRow, emoji: string, userId: string, action: 'added' | 'removed'): void {
  gateway.publish(`channel:${row.channelId}`, 'reaction_update', {
    channelId: row.channelId, messageId: row.id, emoji, userId, action,
    reactions: messageJson(row).reactions,
  } as never);
}

function changeReaction(store: Store, gateway: GatewayHub, userId: string, payload: Record<string, unknown>, add: boolean): void {
  const channelId = text(payload.channel_id);
  const access = memberChannel(store, userId, channelId);
  if (!access.ok) throw new GatewayCommandError(access.error);
  const row = findMessage(store, channelId, text(payload.message_id));
  if (!row || row.deleted) throw new GatewayCommandError('message not found');
  const emoji = text(payload.emoji);
  if (!emoji) throw new GatewayCommandError('invalid request');
  let entry = row.reactions.find((r) => r.emoji === emoji);
  if (add) {
    if (!entry) row.reactions.push((entry = { emoji, userIds: [] }));
    if (entry.userIds.includes(userId)) return;
    entry.userIds.push(userId);
  } else {
    if (!entry || !entry.userIds.includes(userId)) return;
    entry.userIds = entry.userIds.filter((id) => id !== userId);
    if (entry.userIds.length === 0) row.reactions = row.reactions.filter((r) => r !== entry);
  }
  publishReaction(gateway, row, emoji, userId, add ? 'added' : 'removed');
}

export function messageCommands(gateway: GatewayHub): void {
  gateway.command('REACTION_ADD', ({ store, userId, payload }) => changeReaction(store, gateway, userId, payload as Record<string, unknown>, true));
  gateway.command('REACTION_REMOVE', ({ store, userId, payload }) => changeReaction(store, gateway, userId, payload as Record<string, unknown>, false));

  gateway.command('MESSAGE_UPDATE', ({ store, userId, payload }) => {
    const p = payload as Record<string, unknown>;
    const channelId = text(p.channel_id);
    const row = findMessage(store, channelId, text(p.message_id));
    if (!row || row.deleted) throw new GatewayCommandError('message not found');
    if (row.authorId !== userId) throw new GatewayCommandError('you can only edit your own messages');
    const expected = text(p.expected_edited_at);
    if (expected && expected !== (row.editedAt ?? 'none')) {
      gateway.publish(`user:${userId}`, 'message_action_failed', { action: 'edited', channelId, messageId: row.id, error: 'message was changed' } as never, { toUserIds: [userId] });
      throw new GatewayCommandError('message was changed');
    }
    row.content = text(p.content);
    row.editedAt = new Date().toISOString();
    gateway.publish(`channel:${channelId}`, 'message_edited', { channelId, messageId: row.id, content: row.content, editedAt: row.editedAt } as never);
  });

  gateway.command('MESSAGE_DELETE', ({ store, userId, payload }) => {
    const p = payload as Record<string, unknown>;
    const channelId = text(p.channel_id);
    const row = findMessage(store, channelId, text(p.message_id));
    if (!row || row.deleted) throw new GatewayCommandError('message not found');
    const channel = store.channels.get(channelId);
    const ownerId = channel ? store.servers.get(channel.serverId)?.ownerId : undefined;
    if (row.authorId !== userId && ownerId !== userId) throw new GatewayCommandError('not allowed to delete this message');
    row.deleted = true;
    row.content = '';
    gateway.publish(`channel:${channelId}`, 'message_deleted', { channelId, messageId: row.id } as never);
  });
}

const MAX_LIMIT = 100;

export function messageRoutes(router: Router): void {
  router.add('GET', '/channels/:id/messages', signedIn((r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (!access.ok) return fail(access.status, access.error);
    const limit = Math.max(1, Math.min(MAX_LIMIT, Number(r.query.get('limit')) || 50));
    const list = messagesOf(r.store, channelId);
    const before = r.query.get('before');
    const after = r.query.get('after');
    const around = r.query.get('around');
    let start: number;
    let end: number;
    if (around) {
      const at = list.findIndex((m) => m.id === around);
      if (at < 0) return fail(404, 'message not found');
      start = Math.max(0, at - Math.floor(limit / 2));
      end = Math.min(list.length, start + limit);
    } else if (after) {
      const at = list.findIndex((m) => m.id === after);
      if (at < 0) return fail(404, 'message not found');
      start = at + 1;
      end = Math.min(list.length, start + limit);
    } else {
      end = list.length;
      if (before) {
        end = list.findIndex((m) => m.id === before);
        if (end < 0) return fail(404, 'message not found');
      }
      start = Math.max(0, end - limit);
    }
    const page = list.slice(start, end);
    return json(200, { messages: page.map(messageJson), has_more: start > 0, next_before_id: page[0]?.id ?? null, has_newer: end < list.length });
  }));

  router.add('POST', '/channels/:id/messages', signedIn((r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (!access.ok) return fail(access.status, access.error);
    const body = (r.body ?? {}) as Record<string, unknown>;
    const content = typeof body.content === 'string' ? body.content : '';
    const attachmentUrl = typeof body.attachmentUrl === 'string' ? body.attachmentUrl : '';
    if (!content.trim() && !attachmentUrl) return fail(400, 'message is empty');
    if (content.length > 20_000) return fail(400, 'message is too long');
    const row: MessageRow = {
      id: messageId(), channelId, authorId: user.id, authorUsername: user.username, content,
      timestamp: new Date().toISOString(), reactions: [],
    };
    if (typeof body.replyToId === 'string' && body.replyToId) row.replyToId = body.replyToId;
    if (typeof body.clientMessageId === 'string' && body.clientMessageId) row.clientMessageId = body.clientMessageId;
    if (attachmentUrl) {
      row.attachmentUrl = attachmentUrl;
      row.attachmentName = typeof body.attachmentName === 'string' ? body.attachmentName : '';
      row.attachmentType = typeof body.attachmentType === 'string' ? body.attachmentType : '';
      row.attachmentSize = typeof body.attachmentSize === 'number' ? body.attachmentSize : 0;
      if (typeof body.attachmentPreviewUrl === 'string' && body.attachmentPreviewUrl) row.attachmentPreviewUrl = body.attachmentPreviewUrl;
      if (body.attachmentMeta && typeof body.attachmentMeta === 'object') row.attachmentMeta = body.attachmentMeta as Record<string, unknown>;
    }
    const list = messagesOf(r.store, channelId);
    list.push(row);
    list.sort(compare);
    addChannelUnread(r.store, channelId, user.id);
    r.gateway.publish(`channel:${channelId}`, 'message', { message: messageJson(row) } as never);
    return json(200, messageJson(row));
  }));
}
