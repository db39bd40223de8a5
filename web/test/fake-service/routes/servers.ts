import { fail, json, type ApiRequest, type Router } from '../router';
import { allRights, token, type ServerRow, type UserRow } from '../store';
import { serverJson, serverRights, channelJson, currentUser } from '../views';
import { messagesOf } from './messages';
import { signedIn } from './people';

type Body = Record<string, unknown>;
const body = (r: ApiRequest): Body => (typeof r.body === 'object' && r.body !== null ? (r.body as Body) : {});
const COLOR = /^#[0-9a-fA-F]{6}$/;

function findServer(r: ApiRequest, user: UserRow | undefined): ServerRow | 'missing' | 'hidden' {
  const server = r.store.servers.get(r.params.id!);
  if (!server) return 'missing';
  if (!server.isPublic && (!user || !server.members.has(user.id))) return 'hidden';
  return server;
}

/** Looks up the server of the path for a member; answers the service's refusal otherwise. */
function memberServer(r: ApiRequest, user: UserRow) {
  const server = findServer(r, user);
  if (server === 'missing') return fail(404, 'server not found');
  if (server === 'hidden' || !server.members.has(user.id)) return fail(403, 'not a member of this server');
  return server;
}

function can(server: ServerRow, user: UserRow, right: string): boolean {
  return serverRights(server, user.id)[right] === true;
}

export function serverRoutes(router: Router): void {
  router.add('GET', '/servers', signedIn((r, user) =>
    json(200, [...r.store.servers.values()].filter((s) => s.members.has(user.id)).map((s) => serverJson(r.store, s, user.id)))));

  router.add('POST', '/servers', signedIn((r, user) => {
    const b = body(r);
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (name.length < 1 || name.length > 100) return fail(400, 'name must be 1–100 characters');
    if (b.color !== undefined && (typeof b.color !== 'string' || !COLOR.test(b.color))) return fail(400, 'color must be #rrggbb');
    const username = typeof b.username === 'string' ? b.username : '';
    if (username && [...r.store.servers.values()].some((s) => s.username === username)) return fail(409, 'public handle already taken');
    const options: { username: string; isPublic: boolean; color?: string } = { username, isPublic: b.isPublic === true };
    if (typeof b.color === 'string') options.color = b.color;
    const server = r.store.addServer(user.id, name, options);
    r.store.addChannel(server.id, 'general', 'text');
    r.store.addChannel(server.id, 'Voice', 'voice');
    return json(201, serverJson(r.store, server, user.id));
  }));

  router.add('GET', '/servers/by-username/:username', (r) => {
    const server = [...r.store.servers.values()].find((s) => s.username && s.username === r.params.username);
    const user = currentUser(r);
    if (!server) return fail(404, 'server not found');
    if (!server.isPublic && (!user || !server.members.has(user.id))) return fail(403, 'forbidden');
    return json(200, serverJson(r.store, server, user?.id));
  });

  router.add('GET', '/servers/:id', signedIn((r, user) => {
    const server = memberServer(r, user);
    return 'status' in server ? server : json(200, serverJson(r.store, server, user.id));
  }));

  router.add('GET', '/servers/:id/preview', (r) => {
    const server = findServer(r, currentUser(r));
    if (server === 'missing') return fail(404, 'server not found');
    if (server === 'hidden') return fail(403, 'server not available for preview');
    return json(200, serverJson(r.store, server, undefined));
  });

  router.add('POST', '/servers/:id/join', signedIn((r, user) => {
    const server = r.store.servers.get(r.params.id!);
    if (!server) return fail(404, 'server not found');
    if (!server.isPublic && !server.members.has(user.id)) return fail(403, 'this server is invite-only');
    server.members.set(user.id, server.members.get(user.id) ?? []);
    return json(200, serverJson(r.store, server, user.id));
  }));

  router.add('PATCH', '/servers/:id', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can change settings');
    const b = body(r);
    if (typeof b.name === 'string') server.name = b.name;
    if (typeof b.isPublic === 'boolean') server.isPublic = b.isPublic;
    if (typeof b.username === 'string') server.username = b.username;
    for (const id of server.members.keys()) r.gateway.publish(`user:${id}`, 'server_updated', { serverId: server.id } as never, { toUserIds: [id] });
    return json(200, serverJson(r.store, server, user.id));
  }));

  router.add('POST', '/servers/:id/icon', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can change its icon');
    if (r.raw.length === 0) return fail(400, 'icon file required');
    server.iconUrl = `/media/icons/${server.id}-${token(4)}.png`;
    return json(200, { iconUrl: server.iconUrl });
  }));

  router.add('DELETE', '/servers/:id/members/me', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (server.ownerId === user.id) return fail(400, 'server owner cannot leave');
    server.members.delete(user.id);
    return json(200, { ok: true });
  }));

  router.add('DELETE', '/servers/:id', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (server.ownerId !== user.id) return fail(403, 'only the server owner can delete it');
    r.store.servers.delete(server.id);
    for (const c of [...r.store.channels.values()]) if (c.serverId === server.id) r.store.channels.delete(c.id);
    return json(200, { ok: true });
  }));

  // Members ranked by what they wrote, the most active first, as the service ranks them.
  router.add('GET', '/servers/:id/activity', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    const counts = new Map<string, number>();
    for (const channel of r.store.channels.values()) {
      if (channel.serverId !== server.id) continue;
      for (const row of messagesOf(r.store, channel.id)) if (!row.deleted) counts.set(row.authorId, (counts.get(row.authorId) ?? 0) + 1);
    }
    const entries = [...server.members.keys()].map((id) => ({ userId: id, username: r.store.users.get(id)?.username ?? '', voiceSeconds: 0, messageCount: counts.get(id) ?? 0 }));
    entries.sort((a, b) => b.messageCount - a.messageCount || a.username.localeCompare(b.username));
    return json(200, entries);
  }));
  router.add('GET', '/servers/:id/stats', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    return json(200, { memberCount: server.members.size, onlineCount: server.members.size, voiceCount: 0, messagesWeek: 0,
      activeMembersWeek: 0, voiceSecondsTotal: 0, messagesPerDay: [] });
  }));
  router.add('GET', '/servers/:id/audit', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    return can(server, user, 'canViewAuditLog') ? json(200, server.audit) : fail(403, 'not allowed to view audit log');
  }));
  router.add('GET', '/servers/:id/role-tags', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    const tags = [...server.members].flatMap(([userId, roleIds]) => {
      const role = server.roles.find((x) => roleIds.includes(x.id));
      return role ? [{ userId, roleName: role.name, roleColor: role.color }] : [];
    });
    return json(200, tags);
  }));
  router.add('GET', '/servers/:id/members', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    return json(200, [...server.members.keys()].map((id) => {
      const u = r.store.users.get(id)!;
      return { userId: u.id, username: u.username, nickname: u.nickname, avatarUrl: u.avatarUrl ?? null };
    }));
  }));
  router.add('GET', '/servers/:id/members/roles', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    return json(200, [...server.members].map(([userId, roleIds]) => ({ userId, roleIds })));
  }));
  router.add('PUT', '/servers/:id/members/:userId/roles', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (!can(server, user, 'canManageRoles')) return fail(403, 'not allowed to manage roles');
    if (!server.members.has(r.params.userId!)) return fail(404, 'user not found');
    const roleIds = Array.isArray(body(r).roleIds) ? (body(r).roleIds as unknown[]).filter((x): x is string => typeof x === 'string') : [];
    server.members.set(r.params.userId!, roleIds);
    return json(200, { ok: true });
  }));

  router.add('GET', '/servers/:id/roles', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    return json(200, server.roles.map((x) => ({ id: x.id, name: x.name, color: x.color, ...x.rights })));
  }));
  const saveRole = (create: boolean) => signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (!can(server, user, 'canManageRoles')) return fail(403, 'not allowed to manage roles');
    const b = body(r);
    const name = typeof b.name === 'string' ? b.name : '';
    if (name.length < 1 || name.length > 64) return fail(400, 'role name must be 1-64 characters');
    if (typeof b.color !== 'string' || !COLOR.test(b.color)) return fail(400, 'color must be #rrggbb');
    const rights = Object.fromEntries(Object.keys(allRights(false)).map((k) => [k, b[k] === true]));
    let role = server.roles.find((x) => x.id === r.params.roleId);
    if (create) {
      role = { id: r.store.id('r'), name, color: b.color, rights };
      server.roles.push(role);
    } else {
      if (!role) return fail(404, 'invalid request');
      Object.assign(role, { name, color: b.color, rights });
    }
    return json(create ? 201 : 200, { id: role.id, name: role.name, color: role.color, ...role.rights });
  });
  router.add('POST', '/servers/:id/roles', saveRole(true));
  router.add('PUT', '/servers/:id/roles/:roleId', saveRole(false));
  router.add('DELETE', '/servers/:id/roles/:roleId', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (!can(server, user, 'canManageRoles')) return fail(403, 'not allowed to manage roles');
    server.roles = server.roles.filter((x) => x.id !== r.params.roleId);
    return json(200, { ok: true });
  }));

  router.add('POST', '/servers/:id/invite', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (!can(server, user, 'canCreateInvites')) return fail(403, 'not allowed to create invites');
    const invite = token();
    r.store.serverInvites.set(invite, server.id);
    return json(200, { token: invite });
  }));
  router.add('POST', '/servers/:id/invite-friends', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    const ids = body(r).userIds;
    if (!Array.isArray(ids) || ids.length === 0) return fail(400, 'userIds required');
    if (ids.length > 50) return fail(400, 'too many recipients');
    return json(200, { sent: ids.length });
  }));
  router.add('GET', '/server-invite/:token', (r) => {
    const server = r.store.servers.get(r.store.serverInvites.get(r.params.token!) ?? '');
    if (!server) return fail(404, 'invite not found');
    const out: Record<string, unknown> = { id: server.id, name: server.name, memberCount: server.members.size, acronym: server.acronym, color: server.color };
    if (server.iconUrl) out.iconUrl = server.iconUrl;
    return json(200, out);
  });
  router.add('POST', '/server-invite/:token/join', signedIn((r, user) => {
    const server = r.store.servers.get(r.store.serverInvites.get(r.params.token!) ?? '');
    if (!server) return fail(404, 'invite not found');
    server.members.set(user.id, server.members.get(user.id) ?? []);
    return json(200, serverJson(r.store, server, user.id));
  }));

  // --- channels --------------------------------------------------------------------------------------
  router.add('POST', '/servers/:id/channels', signedIn((r, user) => {
    const server = memberServer(r, user);
    if ('status' in server) return server;
    if (!can(server, user, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const b = body(r);
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (name.length < 1 || name.length > 100) return fail(400, 'name must be 1–100 characters');
    if (b.type !== 'text' && b.type !== 'voice') return fail(400, 'type must be text or voice');
    const channel = r.store.addChannel(server.id, name, b.type, b.private === true, Array.isArray(b.roleOverrides) ? b.roleOverrides : []);
    return json(201, channelJson(channel, serverRights(server, user.id)));
  }));
  const channelFor = (r: ApiRequest, user: UserRow) => {
    const channel = r.store.channels.get(r.params.id!);
    const server = channel ? r.store.servers.get(channel.serverId) : undefined;
    if (!channel || !server) return fail(404, 'channel not found');
    if (!server.members.has(user.id)) return fail(403, 'not a member of this channel');
    return { channel, server };
  };
  router.add('PATCH', '/channels/:id', signedIn((r, user) => {
    const found = channelFor(r, user);
    if ('status' in found) return found;
    if (!can(found.server, user, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const b = body(r);
    if (typeof b.name === 'string') found.channel.name = b.name;
    if (typeof b.private === 'boolean') found.channel.private = b.private;
    return json(200, channelJson(found.channel, serverRights(found.server, user.id)));
  }));
  router.add('DELETE', '/channels/:id', signedIn((r, user) => {
    const found = channelFor(r, user);
    if ('status' in found) return found;
    if (!can(found.server, user, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const siblings = [...r.store.channels.values()].filter((c) => c.serverId === found.server.id);
    if (siblings.length <= 1) return fail(400, 'cannot delete the last channel');
    r.store.channels.delete(found.channel.id);
    return json(200, { ok: true });
  }));
  router.add('GET', '/channels/:id/permissions', signedIn((r, user) => {
    const found = channelFor(r, user);
    return 'status' in found ? found : json(200, found.channel.overrides);
  }));
  router.add('PUT', '/channels/:id/permissions', signedIn((r, user) => {
    const found = channelFor(r, user);
    if ('status' in found) return found;
    if (!can(found.server, user, 'canManageChannels')) return fail(403, 'not allowed to manage channels');
    const overrides = body(r).roleOverrides;
    if (!Array.isArray(overrides)) return fail(400, 'invalid body');
    found.channel.overrides = overrides;
    return json(200, { ok: true });
  }));
}
