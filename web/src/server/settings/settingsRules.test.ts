import { describe, expect, it } from 'vitest';
import type { ChannelOverride } from '../../core/records/server';
import {
  applyScenario,
  creationOverrides,
  inviteLinkOf,
  normaliseOverrides,
  overviewSave,
  presetKey,
  presetRoleSelection,
  restrictsAccess,
  safeColour,
  sanitiseHandle,
  handleDraftOf,
  setOverrideValue,
  settingsRights,
  settingsTabs,
  type PresetId,
  type RoleLike,
} from './settingsRules';

const owner: RoleLike = { id: 'r-owner', name: 'Owner' };
const member: RoleLike = { id: 'r-member', name: 'Member' };
const mod: RoleLike = { id: 'r-mod', name: 'Moderators', canManageChannels: true };
const fan: RoleLike = { id: 'r-fan', name: 'Fans' };
const rule = (roleId: string, values: Partial<ChannelOverride> = {}): ChannelOverride => ({ roleId, canView: null, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null, ...values });

describe('rights and tabs', () => {
  const base = { ownerId: 'o', canManageChannels: false, canManageRoles: false, canViewAuditLog: false, canCreateInvites: false };
  it.each([
    ['the owner', { ...base }, 'o', { owner: true, manageChannels: true, invite: true, any: true }, 4],
    ['a member with only the invite right', { ...base, canCreateInvites: true }, 'm', { owner: false, manageChannels: false, invite: true, any: true }, 4],
    ['a member with no right', { ...base }, 'm', { owner: false, manageChannels: false, invite: false, any: false }, 3],
    ['nobody, on a server without an owner', { ...base, ownerId: '' }, '', { owner: false }, 3],
  ])('%s', (_name, server, userId, expected, tabs) => {
    const rights = settingsRights(server, userId);
    expect(rights).toMatchObject(expected);
    expect(settingsTabs(rights)).toHaveLength(tabs);
  });
});

describe('presets', () => {
  it('builds its dictionary keys from the id', () => {
    expect(presetKey('voiceLounge', 'Summary')).toBe('serverSettings.channelPresetVoiceLoungeSummary');
    expect(presetKey('general')).toBe('serverSettings.channelPresetGeneral');
  });
  it.each<[PresetId, boolean, boolean]>([
    ['general', false, false], ['voiceLounge', false, false], ['general', true, true],
    ['announcements', false, true], ['rules', false, true], ['staff', false, true],
  ])('%s (private %s) waits for the roles: %s', (preset, isPrivate, waits) => {
    expect(restrictsAccess(preset, isPrivate)).toBe(waits);
  });
  it('staff picks Owner and the roles with a management right', () => {
    expect(presetRoleSelection('staff', [owner, member, mod, fan])).toEqual(['r-owner', 'r-mod']);
    expect(presetRoleSelection('rules', [owner, member, mod])).toEqual([]);
  });
  it.each<[string, PresetId, boolean, string[], ChannelOverride[]]>([
    ['announcements with Owner and Member: Member may not post', 'announcements', false, [], [rule('r-member', { canSendMessages: false })]],
    ['rules keeps management roles free', 'rules', false, [], [rule('r-member', { canSendMessages: false }), rule('r-fan', { canSendMessages: false })]],
    ['staff (private) shows it to exactly the picked roles', 'staff', true, ['r-owner', 'r-mod'], [rule('r-owner', { canView: true }), rule('r-member', { canView: false }), rule('r-mod', { canView: true }), rule('r-fan', { canView: false })]],
    ['staff made public still hides it from the others', 'staff', false, [], [rule('r-owner', { canView: true }), rule('r-member', { canView: false }), rule('r-mod', { canView: true }), rule('r-fan', { canView: false })]],
    ['a private channel with nobody picked is hidden from every role', 'general', true, [], [rule('r-owner', { canView: false }), rule('r-member', { canView: false }), rule('r-mod', { canView: false }), rule('r-fan', { canView: false })]],
    ['general writes nothing', 'general', false, ['r-mod'], []],
    ['the voice lounge writes nothing', 'voiceLounge', false, [], []],
  ])('%s', (_name, preset, isPrivate, picked, expected) => {
    const roles = preset === 'announcements' ? [owner, member] : [owner, member, mod, fan];
    expect(creationOverrides(preset, isPrivate, roles, new Set(picked))).toEqual(expected);
  });
});

describe('quick scenarios and the access table', () => {
  const roles = [owner, member, mod];
  const three = [rule('r-owner', { canView: true }), rule('r-member', { canSendMessages: false }), rule('r-mod', { canJoinVoice: false })];
  it.each([
    ['Open to all on three rules leaves none and makes it public', 'open', three, { overrides: [], private: false }],
    ['Staff only', 'staffOnly', [rule('r-member', { canSendMessages: false })], {
      private: true,
      overrides: [rule('r-member', { canView: false, canSendMessages: false }), rule('r-owner', { canView: true }), rule('r-mod', { canView: true })],
    }],
    ['Read-only', 'readOnly', [rule('r-member', { canView: false })], { overrides: [rule('r-member', { canSendMessages: false })] }],
    ['Listen-only', 'listenOnly', [rule('r-mod', { canSpeakVoice: false, canView: true })], { overrides: [rule('r-member', { canSpeakVoice: false })] }],
  ] as const)('%s', (_name, scenario, current, expected) => {
    expect(applyScenario(scenario, current, roles)).toEqual(expected);
  });
  it('keeps the rules of roles it does not know', () => {
    expect(applyScenario('open', [rule('r-gone', { canView: false })], roles).overrides).toEqual([rule('r-gone', { canView: false })]);
  });
  it('sets one value, creating the rule, and drops a rule that is back to inherit', () => {
    const once = setOverrideValue([], 'r-member', 'canSendMessages', false);
    expect(once).toEqual([rule('r-member', { canSendMessages: false })]);
    expect(setOverrideValue(once, 'r-member', 'canView', true)).toEqual([rule('r-member', { canView: true, canSendMessages: false })]);
    expect(setOverrideValue(once, 'r-member', 'canSendMessages', null)).toEqual([]);
  });
  it('reads the service list: known values only, one rule per role, no empty rules', () => {
    expect(normaliseOverrides([
      { roleId: 'a', canView: false, canSendMessages: 'yes' }, { roleId: 'a', canView: true }, { canView: true }, null, { roleId: 'b' },
    ])).toEqual([rule('a', { canView: false })]);
    expect(normaliseOverrides({ roleId: 'a' })).toEqual([]);
  });
});

describe('overview', () => {
  it('typing a handle keeps lower-case letters, digits and underscores', () => {
    expect(sanitiseHandle('  @My.Club-Name_2 ')).toBe('myclubname_2');
    expect(sanitiseHandle('x'.repeat(40))).toHaveLength(32);
  });
  it.each([['my_club', 'my_club'], ['@My_Club', 'my_club'], ['my.club', ''], ['ab', ''], ['', '']])('the field starts %j as %j', (stored, field) => {
    expect(handleDraftOf(stored)).toBe(field);
  });
  it.each([
    ['a rename leaves an unedited handle out, so a dotted one survives', { name: ' New ', handle: '', isPublic: true }, false, { ok: true, changes: { name: 'New', isPublic: true } }],
    ['an edited handle is sent', { name: 'N', handle: 'new_one', isPublic: false }, true, { ok: true, changes: { name: 'N', username: 'new_one', isPublic: false } }],
    ['an edited handle cleared to nothing is sent empty', { name: 'N', handle: '', isPublic: false }, true, { ok: true, changes: { name: 'N', username: '', isPublic: false } }],
    ['a two-character handle is an error, never an empty handle', { name: 'N', handle: 'ab', isPublic: false }, true, { ok: false, error: 'handleFormat' }],
    ['a one-character handle too', { name: 'N', handle: 'a', isPublic: false }, true, { ok: false, error: 'handleFormat' }],
    ['an empty name', { name: '  ', handle: 'abc', isPublic: false }, true, { ok: false, error: 'nameRequired' }],
  ])('%s', (_name, draft, edited, expected) => {
    expect(overviewSave(draft, edited)).toEqual(expected);
  });
});

describe('what reaches the page', () => {
  it.each([['#8b7bff', '#8b7bff'], ['#ABCDEF', '#ABCDEF'], ['red', undefined], ['#fff', undefined], ['#123456;background:url(x)', undefined], [7, undefined]])('colour %j', (value, expected) => {
    expect(safeColour(value)).toBe(expected);
  });
  it('builds the invite link on the site origin', () => {
    expect(inviteLinkOf('quorvale://localhost', 'a/b')).toBe('quorvale://localhost/invite/a%2Fb');
    expect(inviteLinkOf('https://site.test/', 'tok')).toBe('https://site.test/invite/tok');
  });
});
