// A server's roles and who holds them, as the service rules them: the two built-in roles are the
// service's own ("Owner" for the owner, "Member" for everyone), their names are taken by no other
// role, the owner's management rights cannot be taken off the Owner role, and nobody hands out a
// right they do not hold themself.

import { refuse, type Refusal } from './refusal';
import { serverRights } from './servers';
import { allRights, type RoleRow, type ServerRow } from '../store';

export const OWNER_ROLE = 'Owner';
export const MEMBER_ROLE = 'Member';

/** The rights the Owner role always carries. */
export const OWNER_LOCKED_RIGHTS = ['canManageRoles', 'canManageChannels', 'canViewAuditLog', 'canCreateInvites', 'canDeleteMessages', 'canPinMessages', 'canRecordVoice'] as const;

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** A built-in role's name in any spelling: " owner" or "MEMBER" can be no custom role's name. */
export function isReservedRoleName(name: string): boolean {
  const key = name.trim().toLowerCase();
  return key === OWNER_ROLE.toLowerCase() || key === MEMBER_ROLE.toLowerCase();
}

export function isBuiltInRole(role: RoleRow): boolean {
  return role.name === OWNER_ROLE || role.name === MEMBER_ROLE;
}

export function roleJson(role: RoleRow): Record<string, unknown> {
  return { id: role.id, name: role.name, color: role.color, ...role.rights };
}

/** The roles a member holds as the service answers them: the built-in ones it gives, then their own. */
export function heldRoleIds(server: ServerRow, userId: string): string[] {
  const own = server.members.get(userId) ?? [];
  const automatic = server.roles.filter((r) => r.name === MEMBER_ROLE || (r.name === OWNER_ROLE && userId === server.ownerId)).map((r) => r.id);
  return [...automatic.filter((id) => !own.includes(id)), ...own];
}

/** A member's tag: the first custom role they were given in the server's order, else a built-in one they were given. */
export function roleTagOf(server: ServerRow, userId: string): RoleRow | undefined {
  const own = server.members.get(userId) ?? [];
  const held = server.roles.filter((r) => own.includes(r.id));
  return held.find((r) => !isBuiltInRole(r)) ?? held[0];
}

export interface RoleFields {
  name: string;
  color: string;
  rights: Record<string, boolean>;
}

/** A role's fields as sent: a name of 1 to 64 characters (kept without surrounding blanks), a "#rrggbb" colour, every right a bool. */
export function roleFields(body: Record<string, unknown>): RoleFields | Refusal {
  const name = typeof body.name === 'string' ? body.name.trim() : '';
  if (name.length < 1 || name.length > 64) return refuse(400, 'role name must be 1-64 characters');
  if (typeof body.color !== 'string' || !COLOR.test(body.color)) return refuse(400, 'color must be #rrggbb');
  const rights = Object.fromEntries(Object.keys(allRights(false)).map((k) => [k, body[k] === true]));
  return { name, color: body.color, rights };
}

/** The rights a change turns on that the acting member does not hold; none for the owner. */
function grantsBeyondOwn(server: ServerRow, actorId: string, before: Record<string, boolean>, after: Record<string, boolean>): boolean {
  if (actorId === server.ownerId) return false;
  const own = serverRights(server, actorId);
  return Object.keys(after).some((right) => after[right] === true && before[right] !== true && own[right] !== true);
}

/** Whether a member may create a role with these fields. */
export function checkCreate(server: ServerRow, actorId: string, fields: RoleFields): Refusal | null {
  if (isReservedRoleName(fields.name)) return refuse(400, 'invalid request');
  if (grantsBeyondOwn(server, actorId, allRights(false), fields.rights)) return refuse(403, 'cannot grant permissions beyond your own');
  return null;
}

/**
 * Whether a member may save these fields over a role, and what is stored: a built-in role keeps its
 * name, the Owner role its locked rights, and only the owner edits the Owner role.
 */
export function checkUpdate(server: ServerRow, actorId: string, role: RoleRow, fields: RoleFields): RoleFields | Refusal {
  if (isBuiltInRole(role) ? fields.name !== role.name : isReservedRoleName(fields.name)) return refuse(400, 'invalid request');
  if (role.name === OWNER_ROLE && actorId !== server.ownerId) return refuse(403, 'forbidden');
  const rights = { ...fields.rights };
  if (role.name === OWNER_ROLE) for (const right of OWNER_LOCKED_RIGHTS) rights[right] = true;
  if (grantsBeyondOwn(server, actorId, role.rights, rights)) return refuse(403, 'cannot grant permissions beyond your own');
  return { ...fields, rights };
}

export function checkDelete(role: RoleRow | undefined): Refusal | null {
  if (!role) return refuse(404, 'invalid request');
  if (isBuiltInRole(role)) return refuse(400, 'invalid request');
  return null;
}

/** A role is gone: nobody holds it and no channel keeps a rule for it. */
export function forgetRole(server: ServerRow, channels: Iterable<{ serverId: string; overrides: unknown[] }>, roleId: string): void {
  server.roles = server.roles.filter((r) => r.id !== roleId);
  for (const [userId, ids] of server.members) if (ids.includes(roleId)) server.members.set(userId, ids.filter((id) => id !== roleId));
  for (const channel of channels) {
    if (channel.serverId !== server.id) continue;
    channel.overrides = channel.overrides.filter((o) => !(typeof o === 'object' && o !== null && (o as Record<string, unknown>).roleId === roleId));
  }
}

/**
 * The set a member is given, as stored: known roles of the server only, the Owner role never
 * (the service gives it to the owner alone), the owner's own set never changed, and no role the
 * acting member could not grant.
 */
export function checkAssignment(server: ServerRow, actorId: string, userId: string, raw: unknown): string[] | Refusal {
  if (userId === server.ownerId) return refuse(403, 'forbidden');
  if (!Array.isArray(raw) || raw.some((id) => typeof id !== 'string')) return refuse(400, 'invalid request');
  const ids = [...new Set(raw as string[])];
  const roles = ids.map((id) => server.roles.find((r) => r.id === id));
  if (roles.some((r) => r === undefined)) return refuse(400, 'invalid request');
  if (roles.some((r) => r!.name === OWNER_ROLE)) return refuse(403, 'forbidden');
  const before = server.members.get(userId) ?? [];
  const added = roles.filter((r) => !before.includes(r!.id)) as RoleRow[];
  if (added.some((r) => grantsBeyondOwn(server, actorId, {}, r.rights))) return refuse(403, 'cannot grant permissions beyond your own');
  return ids;
}
