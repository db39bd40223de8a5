import { describe, expect, it } from 'vitest';
import { isAppPath, normalizeHandle, parseAppPath, serverHandle, serverLink, userHandle, userLink, validateHandle } from './publicHandle';

describe('app paths', () => {
  it.each([
    ['/@Anna_K', { view: 'dm', nickname: 'anna_k' }],
    ['/@an', null],
    ['/@anna.k', null],
    ['/@%41nna', { view: 'dm', nickname: 'anna' }],
    ['/@anna/extra', null],
    ['/s/club/c/42', { view: 'server', serverUsername: 'club', channelId: '42' }],
    ['/s/Club', { view: 'server', serverUsername: 'club' }],
    ['/s/club/x/42', { view: 'server', serverUsername: 'club' }],
    ['/s/ab', null],
    ['/s', null],
    ['/s/%E0%A4%A/c/1', null],
    ['/', null],
    ['/login', null],
  ])('%s', (path, expected) => {
    expect(parseAppPath(path)).toEqual(expected);
    expect(isAppPath(path)).toBe(expected !== null);
  });
});

describe('nickname validation', () => {
  it.each([
    ['@@.anna', 'dot-edge'],
    ['anna.', 'dot-edge'],
    ['an', 'length'],
    ['a'.repeat(33), 'length'],
    ['anna!', 'characters'],
    ['анна', 'characters'],
    ['@АННА', 'characters'],
    ['   ', 'required'],
    ['@@', 'required'],
    ['  @Anna.K  ', null],
    ['a_b', null],
  ])('%j → %s', (text, expected) => {
    expect(validateHandle(text)).toBe(expected);
  });

  it('normalises by trimming, dropping leading at signs and lower-casing', () => {
    expect(normalizeHandle('  @@Anna_K ')).toBe('anna_k');
  });
});

describe('links', () => {
  it.each([
    [{ id: 'u1', nickname: 'Anna_K', username: 'anna' }, '/@anna_k'],
    [{ id: 'u_1234', nickname: 'anna.k', username: 'An' }, '/@u_1234'],
    [{ id: 'u_1234', nickname: 'anna.k', username: 'Anna' }, '/@anna'],
    [{ id: 'u-1234', nickname: 'anna.k', username: 'Ann a' }, '/?dm=u-1234'],
    [{ id: 'a b/c', nickname: '' }, '/?dm=a%20b%2Fc'],
    [{ nickname: '@' }, '/'],
    [{ id: 'x', nickname: ' @Bob_1 ' }, '/@bob_1'],
  ])('user %j → %s', (user, link) => {
    expect(userLink(user)).toBe(link);
  });

  it('takes a server username, else its id, when it is a valid handle', () => {
    expect(serverHandle({ username: ' @Club_1 ', id: 'x' })).toBe('club_1');
    expect(serverHandle({ username: '', id: 'srv_12' })).toBe('srv_12');
    expect(serverHandle({ username: 'my.club', id: 'srv_12' })).toBe('');
    expect(serverLink({ username: 'club' }, '42')).toBe('/s/club/c/42');
    expect(serverLink({ username: 'club' }, 'a/b')).toBe('/s/club/c/a%2Fb');
    expect(serverLink({ username: 'club' })).toBe('/s/club');
    expect(serverLink({ username: 'x' }, '1')).toBe('/');
    expect(userHandle({ nickname: 'ab', username: 'abc' })).toBe('abc');
  });
});
