import { describe, expect, it } from 'vitest';
import { placeProfileCard } from './cardPlacement';
import { friendInviteLink, inviteCodeOf, invitePathOf, peopleQuery } from './peopleRules';

describe('peopleQuery', () => {
  it.each([
    ['', { kind: 'short' }],
    ['  a ', { kind: 'short' }],
    ['@a', { kind: 'short' }],
    ['@ a', { kind: 'short' }],
    ['@@', { kind: 'short' }],
    ['ab', { kind: 'search', q: 'ab' }],
    ['  @ab  ', { kind: 'search', q: '@ab' }],
    ['ann@example.test', { kind: 'search', q: 'ann@example.test' }],
    ['x'.repeat(70), { kind: 'search', q: 'x'.repeat(64) }],
  ])('%j → %j', (raw, expected) => {
    expect(peopleQuery(raw)).toEqual(expected);
  });
});

describe('invite codes', () => {
  it.each([
    ['https://q.example/invite/Ab_9-x?utm=1', 'Ab_9-x', '/invite/Ab_9-x'],
    ['/invite/abc#top', 'abc', '/invite/abc'],
    ['  plain-code  ', 'plain-code', '/invite/plain-code'],
    ['a b/c', 'a b/c', '/invite/a%20b%2Fc'],
    ['   ', '', null],
  ])('%j → code %j, path %j', (text, code, path) => {
    expect(inviteCodeOf(text)).toBe(code);
    expect(invitePathOf(text)).toBe(path);
  });
});

describe('friendInviteLink', () => {
  it.each([
    ['0123abcd', 'https://q.example/friend/0123abcd'],
    ['a/b?c#d', 'https://q.example/friend/a%2Fb%3Fc%23d'],
    ['..', null],
    ['', null],
    [null, null],
  ])('%j → %j', (token, link) => {
    expect(friendInviteLink('https://q.example', token)).toBe(link);
  });
});

describe('placeProfileCard', () => {
  const view = { width: 1280, height: 800 };
  const card = { width: 300, height: 320 };
  it.each([
    ['right of the anchor', { left: 100, top: 200, right: 140 }, card, { left: 150, top: 200 }],
    ['to the left at the right edge', { left: 1200, top: 200, right: 1240 }, card, { left: 890, top: 200 }],
    ['exactly fitting stays right', { left: 900, top: 200, right: 960 }, card, { left: 970, top: 200 }],
    ['one pixel over goes left', { left: 900, top: 200, right: 961 }, card, { left: 590, top: 200 }],
    ['moved up at the bottom', { left: 100, top: 700, right: 140 }, card, { left: 150, top: 470 }],
    ['kept 10 px from the top and left', { left: 5, top: -40, right: 1275 }, { width: 1400, height: 900 }, { left: 10, top: 10 }],
    ['an unmeasured card counts as 300 × 320', { left: 1200, top: 700, right: 1240 }, null, { left: 890, top: 470 }],
    ['a zero-sized card too', { left: 1200, top: 700, right: 1240 }, { width: 0, height: 0 }, { left: 890, top: 470 }],
  ])('%s', (_name, anchor, size, expected) => {
    expect(placeProfileCard(anchor, size, view)).toEqual(expected);
  });
});
