// The rules of the roles dialog: the capability table, the owner's locked rights, which role and
// member are selected, when a draft may be saved, and the role sets an assignment sends.

import { isSystemRoleName, newRole, type Role, type Server } from '../../core/records/server';

export type RoleFlag =
  | 'canManageRoles' | 'canManageChannels' | 'canViewAuditLog' | 'canCreateInvites'
  | 'canSendMessages' | 'canDeleteMessages' | 'canPinMessages'
  | 'canJoinVoice' | 'canSpeakVoice' | 'canRecordVoice';

export interface FlagRow {
  flag: RoleFlag;
  /** `serverRoles.<label>`; its description is the same key followed by "D". */
  label: string;
  /** The owner keeps this right whatever is ticked. */
  lockedOnOwner: boolean;
}

export interface FlagGroup {
  title: string;
  flags: readonly FlagRow[];
}

export const FLAG_GROUPS: readonly FlagGroup[] = [
  {
    title: 'grpManage',
    flags: [
      { flag: 'canManageRoles', label: 'permManageRoles', lockedOnOwner: true },
      { flag: 'canManageChannels', label: 'permManageChannels', lockedOnOwner: true },
      { flag: 'canViewAuditLog', label: 'permAudit', lockedOnOwner: true },
      { flag: 'canCreateInvites', label: 'permInvites', lockedOnOwner: true },
    ],
  },
  {
    title: 'grpText',
    flags: [
      { flag: 'canSendMessages', label: 'permSend', lockedOnOwner: false },
      { flag: 'canDeleteMessages', label: 'permDeleteMessages', lockedOnOwner: true },
      { flag: 'canPinMessages', label: 'permPinMessages', lockedOnOwner: true },
    ],
  },
  {
    title: 'grpVoice',
    flags: [
      { flag: 'canJoinVoice', label: 'permJoin', lockedOnOwner: false },
      { flag: 'canSpeakVoice', label: 'permSpeak', lockedOnOwner: false },
      { flag: 'canRecordVoice', label: 'permRecord', lockedOnOwner: true },
    ],
  },
];

export const ROLE_FLAGS: readonly RoleFlag[] = FLAG_GROUPS.flatMap((g) => g.flags.map((f) => f.flag));
export const OWNER_LOCKED_FLAGS: readonly RoleFlag[] = FLAG_GROUPS.flatMap((g) => g.flags.filter((f) => f.lockedOnOwner).map((f) => f.flag));

export const ROLE_NAME_MAX = 64;
export const DEFAULT_ROLE_COLOR = '#8b7bff';

/** A role being edited: a stored one carries its id, a new one none. */
export type RoleDraft = Omit<Role, 'id'> & { id?: string };

export function isOwnerName(name: string): boolean {
  return name.trim().toLowerCase() === 'owner';
}

export function isSystemRole(role: Pick<Role, 'name'>): boolean {
  return isSystemRoleName(role.name);
}

export function newRoleDraft(): RoleDraft {
  return newRole();
}

export function draftOf(role: Role): RoleDraft {
  return { ...role };
}

/**
 * The draft as shown and as sent: a draft named "Owner" holds the locked rights whatever its
 * stored flags say, so saving it can never take management away from the owner.
 */
export function withOwnerLocks(draft: RoleDraft): RoleDraft {
  if (!isOwnerName(draft.name)) return draft;
  const locked = { ...draft };
  for (const flag of OWNER_LOCKED_FLAGS) locked[flag] = true;
  return locked;
}

export function isFlagLocked(draft: RoleDraft, flag: RoleFlag): boolean {
  return isOwnerName(draft.name) && OWNER_LOCKED_FLAGS.includes(flag);
}

/**
 * Whether the draft may be saved: a trimmed name of 1 to 64 characters, and never a built-in
 * role's name on a new or renamed role (a stored built-in role keeps its own name).
 */
export function canSaveDraft(draft: RoleDraft, stored: Role | undefined): boolean {
  const trimmed = draft.name.trim();
  if (trimmed.length < 1 || trimmed.length > ROLE_NAME_MAX) return false;
  if (stored && isSystemRole(stored)) return draft.name === stored.name;
  return !isSystemRoleName(draft.name);
}

/** What is sent: the draft as edited, name as typed, every flag, the owner's locks held. */
export function roleBody(draft: RoleDraft): Omit<Role, 'id'> {
  const locked = withOwnerLocks(draft);
  const body: Omit<Role, 'id'> = { ...newRole(), name: locked.name, color: locked.color };
  for (const flag of ROLE_FLAGS) body[flag] = locked[flag] === true;
  return body;
}

/** The role a load selects when none is: the first not named "Owner", else the first. */
export function defaultRole(roles: readonly Role[]): Role | undefined {
  return roles.find((r) => !isOwnerName(r.name)) ?? roles[0];
}

export interface MemberAssignment {
  userId: string;
  username: string;
  avatarUrl?: string;
  roleIds: string[];
}

export function customRoles(roles: readonly Role[]): Role[] {
  return roles.filter((r) => !isSystemRole(r));
}

export function customRoleCount(member: MemberAssignment, roles: readonly Role[]): number {
  const custom = new Set(customRoles(roles).map((r) => r.id));
  return new Set(member.roleIds.filter((id) => custom.has(id))).size;
}

export function isOwnerMember(member: Pick<MemberAssignment, 'userId'>, server: Pick<Server, 'ownerId'>): boolean {
  return member.userId === server.ownerId;
}

/** The member's set with one custom role added or taken away; built-in roles are never toggled. */
export function toggledRoles(member: MemberAssignment, role: Role): string[] {
  if (isSystemRole(role)) return member.roleIds;
  return member.roleIds.includes(role.id) ? member.roleIds.filter((id) => id !== role.id) : [...member.roleIds, role.id];
}

/** The member's built-in roles only: what "Reset roles" applies. */
export function resetRoles(member: MemberAssignment, roles: readonly Role[]): string[] {
  const system = new Set(roles.filter(isSystemRole).map((r) => r.id));
  return member.roleIds.filter((id) => system.has(id));
}
