import { describe, expect, it } from 'vitest';
import { addressFromName, invitableRoles, invitationBody, isValidAddress, normaliseAddress, peopleQuery, previewInitials, typedAddress } from './createServerRules';
import { serverLink } from '../../social/publicHandle';

describe('address and initials from a name', () => {
  it.each([
    // name, automatic address, initials
    ['Горный клуб', '', 'ГК'],
    ['Mountain Climbing Club', 'mountain_climbing_club', 'MC'],
    ['@@Team Rocket', 'team_rocket', '@R'],
    ['.hidden', 'hidden', '.H'],
    ['club.night', 'club_night', 'CL'],
    ['', '', 'QY'],
    ['Solo', 'solo', 'SO'],
    ['a-b_c', 'a_b_c', 'AB'],
    ['x'.repeat(31) + ' yz', 'x'.repeat(31), 'XY'],
  ])('%j gives @%s and %s', (name, address, initials) => {
    expect(addressFromName(name)).toBe(address);
    expect(previewInitials(name)).toBe(initials);
  });

  it('an automatic address that is not empty always gives the server a link', () => {
    for (const name of ['club.night', 'Mountain Climbing Club', '__a.b__c__', 'Ab.Cd.Ef']) {
      const address = addressFromName(name);
      expect(isValidAddress(address)).toBe(true);
      expect(serverLink({ id: 'a-b-c', username: address })).toBe(`/s/${address}`);
    }
  });
});

describe('a typed address', () => {
  it.each([
    // typed, as the field keeps it, valid
    ['@@MyClub', 'myclub', true],
    ['.club', '.club', false],
    ['club.', 'club.', false],
    ['my.club', 'my.club', false],
    ['ab', 'ab', false],
    ['', '', false],
    ['клуб_club', 'клуб_club', false],
    ['a'.repeat(40), 'a'.repeat(32), true],
    ['team_42', 'team_42', true],
  ])('%j is kept as %j (valid: %s)', (typed, kept, valid) => {
    expect(typedAddress(typed)).toBe(kept);
    expect(isValidAddress(typedAddress(typed))).toBe(valid);
  });

  it('is checked trimmed and without its leading "@"', () => {
    expect(normaliseAddress('  @Club_1 ')).toBe('club_1');
    expect(isValidAddress('  @Club_1 ')).toBe(true);
  });
});

describe('the invitation step', () => {
  it('offers the server\'s own roles in their order, never the built-in ones', () => {
    const roles = [
      { id: '1', name: 'Owner', position: 0 },
      { id: '2', name: 'Moderator', position: 3 },
      { id: '3', name: ' Гости ', position: 1 },
      { id: '4', name: '@everyone', position: 2 },
      { id: '5', name: 'Helper', position: 1 },
      { id: '6', name: 'Приглашённые', position: 4 },
      { id: '7', name: 'member', position: 5 },
    ];
    expect(invitableRoles(roles).map((r) => r.name)).toEqual(['Helper', 'Moderator']);
  });

  it('sends roles only when a friend was given one', () => {
    expect(invitationBody(new Map([['u1', ''], ['u2', '']]))).toEqual({ userIds: ['u1', 'u2'] });
    expect(invitationBody(new Map([['u1', 'r1'], ['u2', '']]))).toEqual({ userIds: ['u1', 'u2'], roles: { u1: 'r1' } });
  });

  it('asks the service for people from two characters after one "@"', () => {
    expect(peopleQuery('@a')).toBeNull();
    expect(peopleQuery('@ab')).toBe('ab');
    expect(peopleQuery('@@ab')).toBe('@ab');
    expect(peopleQuery(' an ')).toBe('an');
  });
});
