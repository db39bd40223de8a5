// A server's roles and who holds them, over HTTP: the role list, role tags, member assignments,
// and creating, saving and deleting roles. Every change needs the right to manage roles, is
// written to the server's history, and is told to the members, whose rights and tags it changes.

import { recordAudit } from '../domain/audit';
import { checkAssignment, checkCreate, checkDelete, checkUpdate, forgetRole, heldRoleIds, roleFields, roleJson, roleTagOf } from '../domain/roles';
import { can, memberServer } from '../domain/servers';
import { answerRefusal, bodyOf, fail, isRefusal, json, type ApiAnswer, type ApiRequest, type Router } from '../router';
import type { ServerRow, UserRow } from '../store';

/** The members re-read the server (their rights) and, for the open one, its role tags. */
function toldChanged(r: ApiRequest, server: ServerRow): void {
  for (const id of server.members.keys()) r.gateway.publish(`user:${id}`, 'server_updated', { serverId: server.id } as never, { toUserIds: [id] });
}

/** The server of a member who may manage its roles, or the service's refusal. */
function managedServer(r: ApiRequest, user: UserRow): ServerRow | ApiAnswer {
  const server = memberServer(r.store, r.params.id!, user);
  if (isRefusal(server)) return answerRefusal(server);
  if (!can(server, user.id, 'canManageRoles')) return fail(403, 'not allowed to manage roles');
  return server;
}

const isServer = (value: ServerRow | ApiAnswer): value is ServerRow => 'roles' in value;

const roleNames = (server: ServerRow, ids: readonly string[]): string[] => ids.map((id) => server.roles.find((r) => r.id === id)?.name ?? id);

export function roleRoutes(router: Router): void {
  router.signedIn('GET', '/servers/:id/roles', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    return json(200, server.roles.map(roleJson));
  });

  router.signedIn('GET', '/servers/:id/role-tags', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    return json(200, [...server.members.keys()].flatMap((userId) => {
      const role = roleTagOf(server, userId);
      return role ? [{ userId, roleName: role.name, roleColor: role.color }] : [];
    }));
  });

  router.signedIn('GET', '/servers/:id/members/roles', (r, user) => {
    const server = memberServer(r.store, r.params.id!, user);
    if (isRefusal(server)) return answerRefusal(server);
    return json(200, [...server.members.keys()].map((userId) => {
      const u = r.store.users.get(userId);
      return { userId, username: u?.username ?? '', avatarUrl: u?.avatarUrl ?? null, roleIds: heldRoleIds(server, userId) };
    }));
  });

  router.signedIn('PUT', '/servers/:id/members/:userId/roles', (r, user) => {
    const server = managedServer(r, user);
    if (!isServer(server)) return server;
    const userId = r.params.userId!;
    if (!server.members.has(userId)) return fail(404, 'user not found');
    const ids = checkAssignment(server, user.id, userId, bodyOf(r).roleIds);
    if (isRefusal(ids)) return answerRefusal(ids);
    const before = server.members.get(userId) ?? [];
    server.members.set(userId, ids);
    recordAudit(r.store, server, { action: 'member.roles.update', actor: user, targetType: 'user', targetId: userId, changes: [{ field: 'roles', from: roleNames(server, before), to: roleNames(server, ids) }] });
    toldChanged(r, server);
    return json(200, { ok: true });
  });

  router.signedIn('POST', '/servers/:id/roles', (r, user) => {
    const server = managedServer(r, user);
    if (!isServer(server)) return server;
    const fields = roleFields(bodyOf(r));
    if (isRefusal(fields)) return answerRefusal(fields);
    const refused = checkCreate(server, user.id, fields);
    if (refused) return answerRefusal(refused);
    const role = { id: r.store.id('r'), ...fields };
    server.roles.push(role);
    recordAudit(r.store, server, { action: 'role.create', actor: user, targetType: 'role', targetId: role.id, changes: [{ field: 'name', to: role.name }] });
    toldChanged(r, server);
    return json(201, roleJson(role));
  });

  router.signedIn('PUT', '/servers/:id/roles/:roleId', (r, user) => {
    const server = managedServer(r, user);
    if (!isServer(server)) return server;
    const role = server.roles.find((x) => x.id === r.params.roleId);
    if (!role) return fail(404, 'invalid request');
    const sent = roleFields(bodyOf(r));
    if (isRefusal(sent)) return answerRefusal(sent);
    const fields = checkUpdate(server, user.id, role, sent);
    if (isRefusal(fields)) return answerRefusal(fields);
    const changes = [
      ...(role.name !== fields.name ? [{ field: 'name', from: role.name, to: fields.name }] : []),
      ...(role.color !== fields.color ? [{ field: 'color', from: role.color, to: fields.color }] : []),
      ...Object.keys(fields.rights).filter((k) => role.rights[k] !== fields.rights[k]).map((k) => ({ field: k, from: role.rights[k] === true, to: fields.rights[k] })),
    ];
    Object.assign(role, fields);
    recordAudit(r.store, server, { action: 'role.update', actor: user, targetType: 'role', targetId: role.id, changes });
    toldChanged(r, server);
    return json(200, roleJson(role));
  });

  router.signedIn('DELETE', '/servers/:id/roles/:roleId', (r, user) => {
    const server = managedServer(r, user);
    if (!isServer(server)) return server;
    const role = server.roles.find((x) => x.id === r.params.roleId);
    const refused = checkDelete(role);
    if (refused) return answerRefusal(refused);
    forgetRole(server, r.store.channels.values(), role!.id);
    recordAudit(r.store, server, { action: 'role.delete', actor: user, targetType: 'role', targetId: role!.id, changes: [{ field: 'name', from: role!.name }] });
    toldChanged(r, server);
    return json(200, { ok: true });
  });
}
