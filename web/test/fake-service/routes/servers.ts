// Servers and their channels over HTTP: listing, creating, joining by invite, settings, members,
// and the channels' own settings. Who may do what is the servers' domain.

import { can, channelAccess, createServer, deleteServer, join, memberChannel, memberServer, serverActivity, serverStats, visibleServer } from '../domain/servers';
import { auditJson, auditPage, recordAudit, type AuditChange } from '../domain/audit';
import { historyPage } from '../domain/conversations';
import { answerRefusal, bodyOf, fail, isRefusal, json, type ApiRequest, type Router } from '../router';
import { currentUser } from '../sessions';
import { token, type ServerRow } from '../store';
import { channelJson, messageJson, serverJson } from '../views';

const COLOR = /^#[0-9a-fA-F]{6}$/;
// The service's form of a server's public handle: a "." may stand inside it, never at an edge.
const PUBLIC_HANDLE = /^[a-z0-9_.]{3,32}$/;

/** A rule list as sent for a channel: one entry per known role, each value true, false or null; else null. */
function roleOverridesOf(server: ServerRow, raw: unknown): Array<Record<string, unknown>> | null {
  if (!Array.isArray(raw)) return null;
  const out: Array<Record<string, unknown>> = [];
  for (const entry of raw) {
    if (typeof entry !== 'object' || entry === null) return null;
    const e = entry as Record<string, unknown>;
    if (typeof e.roleId !== 'string' || !server.roles.some((r) => r.id === e.roleId) || out.some((o) => o.roleId === e.roleId)) return null;
    const rule: Record<string, unknown> = { roleId: e.roleId };
    for (const right of ['canView', 'canSendMessages', 'canJoinVoice', 'canSpeakVoice']) {
      const value = e[right] ?? null;
      if (value !== null && typeof value !== 'boolean') return null;
      rule[right] = value;
    }
    out.push(rule);
  }
  return out;
}

/** The fields whose value differs, for the server's history. */
function changed(before: Record<string, unknown>, after: Record<string, unknown>): AuditChange[] {
  return Object.keys(after).filter((k) => before[k] !== after[k]).map((field) => ({ field, from: before[field], to: after[field] }));
}

/** A server's record or its channels changed: every member re-reads it, as the service tells them. */
function toldChanged(r: ApiRequest, server: ServerRow, alsoUserIds: readonly string[] = []): void {
  for (const id of new Set([...server.members.keys(), ...alsoUserIds])) r.gateway.publish(`user:${id}`, 'server_updated', { serverId: server.id } as never, { toUserIds: [id] });
}

/** Who belongs changed: the server's followers get its new figures and ranking, as the service pulses them. */
function pulse(r: ApiRequest, server: ServerRow): void {
  r.gateway.publish(`server:${server.id}`, 'server_pulse_update', { serverId: server.id, stats: serverStats(r.store, server), activity: serverActivity(r.store, server) } as never);
}

export function serverRoutes(router: Router): void {
  router.signedIn('GET', '/servers', (r, user) =>
    json(200, [...r.store.servers.values()].filter((s) => s.members.has(user.id)).map((s) => serverJson(r.store, s, user.id))));

  router.signedIn('POST', '/servers', (r, user) => {
    const b = bodyOf(r);
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (name.length < 1 || name.length > 100) return fail(400, 'name must be 1–100 characters');
    if (b.color !== undefined && (typeof b.color !== 'string' || !COLOR.test(b.color))) return fail(400, 'color must be #rrggbb');
    const username = typeof b.username === 'string' ? b.username : '';
    if (username && [...r.store.servers.values()].some((s) => s.username === username)) return fail(409, 'public handle already taken');
    const options: { username: string; isPublic: boolean; color?: string } = { username, isPublic: b.isPublic === true };
    if (typeof b.color === 'string') options.color = b.color;
    const server = createServer(r.store, user.id, name, options);
    return json(201, serverJson(r.store, server, user.id));
  });

  router.add('GET', '/servers/by-username/:username', (r) => {
    const server = [...r.store.servers.values()].find((s) => s.username && s.username === r.params.username);
    const user = currentUser(r);
    if (!server) return fail(404, 'server not found');
    if (!server.isPublic && (!user || !server.members.has(user.id))) return fail(403, 'forbidden');
    return json(200, serverJson(r.store, server, user?.id));
  });

  router.signedIn('GET', '/servers/:id', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    return isRefusal(server) ? answerRefusal(server) : json(200, serverJson(r.store, server, user.id));
  });

  router.add('GET', '/servers/:id/preview', (r) => {
    const server = visibleServer(r.store, r.params.id!, currentUser(r));
    if (server === 'missing') return fail(404, 'server not found');
    if (server === 'hidden') return fail(403, 'server not available for preview');
    return json(200, serverJson(r.store, server, undefined));
  });

  router.signedIn('POST', '/servers/:id/join', (r, user) => {
    const server = r.store.servers.get(r.params.id!);
    if (!server) return fail(404, 'server not found');
    if (!server.isPublic && !server.members.has(user.id)) return fail(403, 'this server is invite-only');
    const joined = !server.members.has(user.id);
    join(server, user.id);
    if (joined) {
      recordAudit(r.store, server, { action: 'member.join', actor: user, targetType: 'user', targetId: user.id });
      toldChanged(r, server);
      pulse(r, server);
    }
    return json(200, serverJson(r.store, server, user.id));
  });

  router.signedIn('PATCH', '/servers/:id', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can change settings');
    const b = bodyOf(r);
    const before = { name: server.name, username: server.username, isPublic: server.isPublic };
    const name = typeof b.name === 'string' ? b.name.trim() : undefined;
    if (b.name !== undefined && (name === undefined || name.length < 1 || name.length > 100)) return fail(400, 'name must be 1–100 characters');
    if (b.username !== undefined) {
      const handle = typeof b.username === 'string' ? b.username.trim().toLowerCase() : null;
      if (handle === null || (handle !== '' && (!PUBLIC_HANDLE.test(handle) || handle.startsWith('.') || handle.endsWith('.')))) {
        return fail(400, 'public handle must be 3-32 characters: letters, digits, _ and .; dot cannot be first or last');
      }
      if (handle !== '' && [...r.store.servers.values()].some((s) => s.id !== server.id && s.username === handle)) return fail(409, 'public handle already taken');
      server.username = handle;
    }
    if (name !== undefined) server.name = name;
    if (typeof b.isPublic === 'boolean') server.isPublic = b.isPublic;
    const changes = changed(before, { name: server.name, username: server.username, isPublic: server.isPublic });
    if (changes.length > 0) recordAudit(r.store, server, { action: 'server.update', actor: user, targetType: 'server', targetId: server.id, changes });
    toldChanged(r, server);
    return json(200, serverJson(r.store, server, user.id));
  });

  router.signedIn('POST', '/servers/:id/icon', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can change its icon');
    if (r.raw.length === 0) return fail(400, 'icon file required');
    server.iconUrl = `/media/icons/${server.id}-${token(4)}.png`;
    return json(200, { iconUrl: server.iconUrl });
  });

  router.signedIn('DELETE', '/servers/:id/members/me', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (server.ownerId === user.id) return fail(400, 'server owner cannot leave');
    server.members.delete(user.id);
    recordAudit(r.store, server, { action: 'member.leave', actor: user, targetType: 'user', targetId: user.id });
    // The member's other sessions drop it too: their re-read is refused.
    toldChanged(r, server, [user.id]);
    pulse(r, server);
    return json(200, { ok: true });
  });

  router.signedIn('DELETE', '/servers/:id', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can delete it');
    const members = [...server.members.keys()];
    deleteServer(r.store, server.id);
    for (const id of members) r.gateway.publish(`user:${id}`, 'server_updated', { serverId: server.id } as never, { toUserIds: [id] });
    return json(200, { ok: true });
  });

  router.signedIn('GET', '/servers/:id/activity', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    return isRefusal(server) ? answerRefusal(server) : json(200, serverActivity(r.store, server));
  });
  router.signedIn('GET', '/servers/:id/stats', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    return json(200, serverStats(r.store, server, user.id));
  });
  router.signedIn('GET', '/servers/:id/audit', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (!can(server, user.id, 'canViewAuditLog')) return fail(403, 'not allowed to view audit log');
    return json(200, auditPage(server, { limit: r.query.get('limit'), before: r.query.get('before') }).events.map(auditJson));
  });
  router.signedIn('GET', '/servers/:id/members', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    return json(200, [...server.members.keys()].map((id) => {
      const u = r.store.users.get(id)!;
      return { userId: u.id, username: u.username, nickname: u.nickname, avatarUrl: u.avatarUrl ?? null };
    }));
  });
  // Roles and who holds them: routes/roles.ts.

  router.signedIn('POST', '/servers/:id/invite', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (!can(server, user.id, 'canCreateInvites')) return fail(403, 'not allowed to create invites');
    const invite = token();
    r.store.serverInvites.set(invite, server.id);
    return json(200, { token: invite });
  });
  // Each friend gets an invite of their own, with the role it was sent with. Only friends who are
  // not members yet are invited; `sent` counts them.
  router.signedIn('POST', '/servers/:id/invite-friends', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (!can(server, user.id, 'canCreateInvites')) return fail(403, 'not allowed to create invites');
    const b = bodyOf(r);
    const ids = b.userIds;
    if (!Array.isArray(ids) || ids.length === 0) return fail(400, 'userIds required');
    if (ids.length > 50) return fail(400, 'too many recipients');
    const roles = b.roles === undefined ? {} : b.roles;
    if (typeof roles !== 'object' || roles === null || Array.isArray(roles)) return fail(400, 'roles must map user ids to role ids');
    let sent = 0;
    const invited: string[] = [];
    for (const id of new Set(ids.filter((x): x is string => typeof x === 'string'))) {
      if (!r.store.users.has(id) || server.members.has(id) || !r.store.friendships.has([user.id, id].sort().join('|'))) continue;
      const roleId = (roles as Record<string, unknown>)[id];
      if (roleId !== undefined && (typeof roleId !== 'string' || !server.roles.some((x) => x.id === roleId))) return fail(400, 'unknown role');
      const invite = token();
      r.store.serverInvites.set(invite, server.id);
      r.store.serverInvitations.set(invite, { token: invite, serverId: server.id, fromUserId: user.id, toUserId: id, ...(roleId ? { roleId } : {}) });
      sent++;
      invited.push(r.store.users.get(id)!.username);
    }
    if (invited.length > 0) recordAudit(r.store, server, { action: 'server.invite_friends', actor: user, targetType: 'server', targetId: server.id, details: invited.join(', ') });
    return json(200, { sent });
  });
  router.add('GET', '/server-invite/:token', (r) => {
    const server = r.store.servers.get(r.store.serverInvites.get(r.params.token!) ?? '');
    if (!server) return fail(404, 'invite not found');
    const out: Record<string, unknown> = { id: server.id, name: server.name, memberCount: server.members.size, acronym: server.acronym, color: server.color };
    if (server.iconUrl) out.iconUrl = server.iconUrl;
    return json(200, out);
  });
  router.signedIn('POST', '/server-invite/:token/join', (r, user) => {
    const server = r.store.servers.get(r.store.serverInvites.get(r.params.token!) ?? '');
    if (!server) return fail(404, 'invite not found');
    const joined = !server.members.has(user.id);
    join(server, user.id);
    // A friend's own invite brings the role it was sent with.
    const invitation = r.store.serverInvitations.get(r.params.token!);
    if (joined && invitation?.toUserId === user.id && invitation.roleId && server.roles.some((x) => x.id === invitation.roleId)) {
      server.members.set(user.id, [invitation.roleId]);
    }
    if (joined) {
      recordAudit(r.store, server, { action: 'member.join', actor: user, targetType: 'user', targetId: user.id });
      toldChanged(r, server);
      pulse(r, server);
    }
    return json(200, serverJson(r.store, server, user.id));
  });

  // --- channels --------------------------------------------------------------------------------------
  router.signedIn('POST', '/servers/:id/channels', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    if (!can(server, user.id, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const b = bodyOf(r);
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (name.length < 1 || name.length > 100) return fail(400, 'name must be 1–100 characters');
    if (b.type !== 'text' && b.type !== 'voice') return fail(400, 'type must be text or voice');
    const overrides = b.roleOverrides === undefined ? [] : roleOverridesOf(server, b.roleOverrides);
    if (overrides === null) return fail(400, 'invalid body');
    const channel = r.store.addChannel(server.id, name, b.type, b.private === true, overrides);
    recordAudit(r.store, server, { action: 'channel.create', actor: user, targetType: 'channel', targetId: channel.id, changes: [{ field: 'name', to: channel.name }, { field: 'type', to: channel.type }] });
    toldChanged(r, server);
    return json(201, channelJson(channel, channelAccess(server, channel, user.id)));
  });
  router.signedIn('PATCH', '/channels/:id', (r, user) => {
    const found = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(found)) return answerRefusal(found);
    if (!can(found.server, user.id, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const b = bodyOf(r);
    const before = { name: found.channel.name, type: found.channel.type, private: found.channel.private };
    if (b.name !== undefined) {
      const name = typeof b.name === 'string' ? b.name.trim() : '';
      if (name.length < 1 || name.length > 100) return fail(400, 'name must be 1–100 characters');
      found.channel.name = name;
    }
    if (b.type !== undefined) {
      if (b.type !== 'text' && b.type !== 'voice') return fail(400, 'type must be text or voice');
      found.channel.type = b.type;
    }
    if (typeof b.private === 'boolean') found.channel.private = b.private;
    const changes = changed(before, { name: found.channel.name, type: found.channel.type, private: found.channel.private });
    if (changes.length > 0) recordAudit(r.store, found.server, { action: 'channel.update', actor: user, targetType: 'channel', targetId: found.channel.id, changes });
    toldChanged(r, found.server);
    return json(200, channelJson(found.channel, channelAccess(found.server, found.channel, user.id)));
  });
  router.signedIn('DELETE', '/channels/:id', (r, user) => {
    const found = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(found)) return answerRefusal(found);
    if (!can(found.server, user.id, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const siblings = [...r.store.channels.values()].filter((c) => c.serverId === found.server.id);
    if (siblings.length <= 1) return fail(400, 'cannot delete the last channel');
    r.store.channels.delete(found.channel.id);
    recordAudit(r.store, found.server, { action: 'channel.delete', actor: user, targetType: 'channel', targetId: found.channel.id, changes: [{ field: 'name', from: found.channel.name }] });
    toldChanged(r, found.server);
    return json(200, { ok: true });
  });
  // A public server's channels as a visitor reads them, signed in or not.
  router.add('GET', '/servers/:id/channels/:channelId/preview-messages', (r) => {
    const server = visibleServer(r.store, r.params.id!, currentUser(r));
    if (server === 'missing') return fail(404, 'server not found');
    if (server === 'hidden') return fail(403, 'server not available for preview');
    const channel = r.store.channels.get(r.params.channelId!);
    if (!channel || channel.serverId !== server.id) return fail(404, 'channel not found');
    if (channel.private || channel.type !== 'text') return fail(403, 'channel not available for preview');
    const found = historyPage(r.store, channel.id, { limit: Number(r.query.get('limit')), before: r.query.get('before'), after: null, around: null });
    if (isRefusal(found)) return answerRefusal(found);
    return json(200, { messages: found.page.map(messageJson), has_more: found.hasMore, next_before_id: found.page[0]?.id ?? null });
  });
  router.signedIn('GET', '/channels/:id/permissions', (r, user) => {
    const found = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(found)) return answerRefusal(found);
    if (!can(found.server, user.id, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    return json(200, found.channel.overrides);
  });
  router.signedIn('PUT', '/channels/:id/permissions', (r, user) => {
    const found = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(found)) return answerRefusal(found);
    if (!can(found.server, user.id, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const overrides = roleOverridesOf(found.server, bodyOf(r).roleOverrides);
    if (overrides === null) return fail(400, 'invalid body');
    found.channel.overrides = overrides;
    recordAudit(r.store, found.server, { action: 'channel.permissions.update', actor: user, targetType: 'channel', targetId: found.channel.id, details: `#${found.channel.name}` });
    // Who sees the channel may have changed: every member re-reads the server.
    toldChanged(r, found.server);
    return json(200, { ok: true });
  });
}
