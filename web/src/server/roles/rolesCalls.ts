// The requests of the roles dialog. Its two reads fail when they fail: an empty answer in place of
// a failed one would offer "Reset roles" against a list that lost the built-in roles, and the
// assignment sent would strip the member of them.

import { api, defineCall, path, runCall } from '../../core/api';
import { isObject, list, optStr, str } from '../../core/records/fields';
import { normaliseRole, type Role } from '../../core/records/server';
import type { MemberAssignment } from './roleRules';

function assignmentOf(raw: Record<string, unknown>): MemberAssignment {
  const entry: MemberAssignment = {
    userId: str(raw.userId),
    username: str(raw.username),
    roleIds: list(raw.roleIds).filter((id): id is string => typeof id === 'string'),
  };
  const avatarUrl = optStr(raw.avatarUrl);
  if (avatarUrl) entry.avatarUrl = avatarUrl;
  return entry;
}

const strictRoles = defineCall<{ id: string }, Role[]>({
  method: 'GET', path: (a) => path`/servers/${a.id}/roles`, timeoutMs: Infinity,
  failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  answer: (json) => list(json).filter(isObject).map(normaliseRole),
});

const strictAssignments = defineCall<{ id: string }, MemberAssignment[]>({
  method: 'GET', path: (a) => path`/servers/${a.id}/members/roles`, timeoutMs: Infinity,
  failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  answer: (json) => list(json).filter(isObject).map(assignmentOf).filter((m) => m.userId !== ''),
});

export interface RolesCalls {
  roles(serverId: string): Promise<Role[]>;
  assignments(serverId: string): Promise<MemberAssignment[]>;
  createRole(serverId: string, role: Omit<Role, 'id'>): Promise<unknown>;
  saveRole(serverId: string, role: Role): Promise<unknown>;
  deleteRole(serverId: string, roleId: string): Promise<void>;
  setMemberRoles(serverId: string, userId: string, roleIds: string[]): Promise<void>;
}

export const rolesCalls: RolesCalls = {
  roles: (id) => runCall(strictRoles, { id }),
  assignments: (id) => runCall(strictAssignments, { id }),
  createRole: (id, role) => api.createRole({ id, role }),
  saveRole: (id, role) => api.saveRole({ id, role }),
  deleteRole: (id, roleId) => api.deleteRole({ id, roleId }),
  setMemberRoles: (id, userId, roleIds) => api.setMemberRoles({ id, userId, roleIds }),
};
