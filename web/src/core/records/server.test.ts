import { describe, expect, it } from 'vitest';
import { hexColour, isSystemRoleName, normaliseRole, roleTagMap } from './server';

describe('system role names', () => {
  it.each([
    ['Owner', true],
    ['Member', true],
    ['owner', true],
    ['MEMBER', true],
    ['  Owner ', true],
    ['\tmember\n', true],
    ['Owners', false],
    ['Mem ber', false],
    ['Moderator', false],
    ['Guest', false],
    ['', false],
    ['   ', false],
    ['Оwner', false], // Cyrillic "О": looks alike, is another name
  ])('%j → %s', (name, system) => {
    expect(isSystemRoleName(name)).toBe(system);
  });
});

describe('colours from the service', () => {
  it.each([
    ['#8b7bff', '#8b7bff'],
    ['#E67E22', '#E67E22'],
    ['#fff', ''],
    ['red', ''],
    ['#8b7bff; background: url(x)', ''],
    ['url(https://example.invalid/x.png)', ''],
    [' #8b7bff', ''],
    [42, ''],
    [null, ''],
  ])('%j → %j', (value, kept) => {
    expect(hexColour(value)).toBe(kept);
  });

  it('role tags and roles keep only a #rrggbb colour', () => {
    const tags = roleTagMap([
      { userId: 'u1', roleName: 'Mod', roleColor: '#e67e22' },
      { userId: 'u2', roleName: 'Odd', roleColor: 'expression(alert(1))' },
    ]);
    expect(tags.get('u1')).toEqual({ name: 'Mod', color: '#e67e22' });
    expect(tags.get('u2')).toEqual({ name: 'Odd', color: '' });
    const role = normaliseRole({ id: 'r1', name: 'Mod', color: 'red', canManageRoles: true, canSendMessages: 'yes' });
    expect(role.color).toBe('#8b7bff');
    expect(role.canManageRoles).toBe(true);
    expect(role.canSendMessages).toBe(false);
    expect(role.canRecordVoice).toBe(false);
  });
});
