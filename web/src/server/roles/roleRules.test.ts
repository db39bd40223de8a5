import { describe, expect, it } from 'vitest';
import { newRole, type Role } from '../../core/records/server';
import {
  canSaveDraft,
  customRoleCount,
  defaultRole,
  draftOf,
  FLAG_GROUPS,
  isFlagLocked,
  newRoleDraft,
  OWNER_LOCKED_FLAGS,
  resetRoles,
  roleBody,
  toggledRoles,
  withOwnerLocks,
  type MemberAssignment,
} from './roleRules';

const role = (id: string, name: string, flags: Partial<Role> = {}): Role => ({ ...newRole(), id, name, ...flags });
const owner = role('r-owner', 'Owner', { canManageRoles: true, canManageChannels: true, canViewAuditLog: true, canCreateInvites: true, canDeleteMessages: true, canPinMessages: true, canRecordVoice: true });
const member = role('r-member', 'Member');
const mod = role('r-mod', 'Moderator', { canDeleteMessages: true });
const helper = role('r-helper', 'Helper');

describe('the capability table', () => {
  it('has the ten flags in their groups and order, with the new-role defaults and the owner locks', () => {
    const rows = FLAG_GROUPS.flatMap((g) => g.flags.map((f) => [g.title, f.flag, f.label, newRole()[f.flag], f.lockedOnOwner]));
    expect(rows).toEqual([
      ['grpManage', 'canManageRoles', 'permManageRoles', false, true],
      ['grpManage', 'canManageChannels', 'permManageChannels', false, true],
      ['grpManage', 'canViewAuditLog', 'permAudit', false, true],
      ['grpManage', 'canCreateInvites', 'permInvites', false, true],
      ['grpText', 'canSendMessages', 'permSend', true, false],
      ['grpText', 'canDeleteMessages', 'permDeleteMessages', false, true],
      ['grpText', 'canPinMessages', 'permPinMessages', false, true],
      ['grpVoice', 'canJoinVoice', 'permJoin', true, false],
      ['grpVoice', 'canSpeakVoice', 'permSpeak', true, false],
      ['grpVoice', 'canRecordVoice', 'permRecord', false, true],
    ]);
    expect(OWNER_LOCKED_FLAGS).toHaveLength(7);
    expect(newRoleDraft()).toMatchObject({ name: '', color: '#8b7bff' });
  });
});

describe('saving a draft', () => {
  it.each([
    // typed name, stored role, may save
    ['', undefined, false],
    ['   ', undefined, false],
    ['Moderator', undefined, true],
    ['  Moderator  ', undefined, true],
    ['x'.repeat(64), undefined, true],
    ['x'.repeat(65), undefined, false],
    // a new role may not take a built-in name in any spelling
    ['Owner', undefined, false],
    [' member ', undefined, false],
    ['MEMBER', undefined, false],
    // nor may a custom role be renamed to one
    ['owner', mod, false],
    ['Mods', mod, true],
    // the stored built-in roles keep their names and can still be saved
    ['Member', member, true],
    ['Owner', owner, true],
    ['Members', member, false],
  ] as Array<[string, Role | undefined, boolean]>)('%j (stored %j) → %s', (name, stored, ok) => {
    const draft = stored ? { ...draftOf(stored), name } : { ...newRoleDraft(), name };
    expect(canSaveDraft(draft, stored)).toBe(ok);
  });

  it('sends the name as typed with all ten flags, and a draft named Owner always with its locked rights', () => {
    const body = roleBody({ ...newRoleDraft(), name: '  Mod  ', canPinMessages: true });
    expect(body.name).toBe('  Mod  ');
    expect(Object.keys(body).sort()).toEqual(['canCreateInvites', 'canDeleteMessages', 'canJoinVoice', 'canManageChannels', 'canManageRoles', 'canPinMessages', 'canRecordVoice', 'canSendMessages', 'canSpeakVoice', 'canViewAuditLog', 'color', 'name']);
    expect(body.canPinMessages).toBe(true);
    expect(body).not.toHaveProperty('id');

    // A stored Owner whose record lacks rights, edited with them unticked: what goes out holds them.
    const stripped = { ...draftOf(owner), canManageRoles: false, canRecordVoice: false, canSendMessages: false };
    const sent = roleBody(stripped);
    for (const flag of OWNER_LOCKED_FLAGS) expect(sent[flag]).toBe(true);
    expect(sent.canSendMessages).toBe(false);
    expect(withOwnerLocks(stripped).canManageRoles).toBe(true);
    expect(isFlagLocked(stripped, 'canManageRoles')).toBe(true);
    expect(isFlagLocked(stripped, 'canSendMessages')).toBe(false);
    expect(isFlagLocked(draftOf(mod), 'canManageRoles')).toBe(false);
  });
});

describe('selection and assignments', () => {
  it.each([
    [[owner, member, mod], 'r-member'],
    [[mod, owner], 'r-mod'],
    [[owner], 'r-owner'],
    [[], undefined],
  ] as Array<[Role[], string | undefined]>)('the first role not named Owner is selected', (roles, id) => {
    expect(defaultRole(roles)?.id).toBe(id);
  });

  const roles = [owner, member, mod, helper];
  const bob: MemberAssignment = { userId: 'bob', username: 'bob', roleIds: ['r-member', 'r-mod', 'r-helper'] };

  it('counts only custom roles, toggles only custom roles and resets to the built-in ones', () => {
    expect(customRoleCount(bob, roles)).toBe(2);
    expect(customRoleCount({ ...bob, roleIds: ['r-member', 'r-gone'] }, roles)).toBe(0);
    expect(toggledRoles(bob, mod)).toEqual(['r-member', 'r-helper']);
    expect(toggledRoles({ ...bob, roleIds: ['r-member'] }, mod)).toEqual(['r-member', 'r-mod']);
    expect(toggledRoles(bob, member)).toEqual(bob.roleIds);
    expect(resetRoles(bob, roles)).toEqual(['r-member']);
  });
});
