import { describe, expect, it } from 'vitest';
import { acceptedNext, inviteTokenOf, miniGamesUrl } from './links';

const ORIGIN = 'https://quorvale.app';
const DOMAIN = 'quorvale.app';

describe('acceptedNext', () => {
  it.each([
    ['https://quorvale.app/invite/abc', 'https://quorvale.app/invite/abc'],
    ['https://games.quorvale.app/x?y=1', 'https://games.quorvale.app/x?y=1'],
    ['https://QUORVALE.app/', 'https://quorvale.app/'],
    ['/invite/0123', 'https://quorvale.app/invite/0123'],
  ])('follows %s', (raw, href) => {
    expect(acceptedNext(raw, ORIGIN, DOMAIN)?.href).toBe(href);
  });

  it.each([
    ['a host that merely ends with the domain', 'https://evilquorvale.app/'],
    ['the domain inside a foreign host', 'https://quorvale.app.evil.test/'],
    ['a foreign host with our domain as user name', 'https://quorvale.app@evil.test/'],
    ['plain http', 'http://quorvale.app/'],
    ['a script address', 'javascript:alert(1)'],
    ['a protocol-relative foreign host', '//evil.test/quorvale.app'],
    ['empty', ''],
    ['missing', null],
  ])('refuses %s', (_name, raw) => {
    expect(acceptedNext(raw, ORIGIN, DOMAIN)).toBeNull();
  });

  it('refuses a relative next on a page that is not served over https', () => {
    expect(acceptedNext('/invite/x', 'http://127.0.0.1:5173', DOMAIN)).toBeNull();
  });
});

describe('inviteTokenOf', () => {
  const token = '0123456789abcdef0123456789abcdef';
  it.each([
    [`${ORIGIN}/invite/${token}`, token],
    [`https://other.quorvale.app/invite/${token}`, null],
    [`${ORIGIN}/invite/${token.toUpperCase()}`, null],
    [`${ORIGIN}/invite/${token}0`, null],
    [`${ORIGIN}/friend/${token}`, null],
  ])('%s → %s', (href, expected) => {
    expect(inviteTokenOf(new URL(href), ORIGIN)).toBe(expected);
  });
});

describe('miniGamesUrl', () => {
  const build = (target: string | null, extra: Partial<Parameters<typeof miniGamesUrl>[0]> = {}) =>
    new URL(miniGamesUrl({ target: target === null ? null : new URL(target), pageOrigin: ORIGIN, currentHash: '', ...extra }));

  it.each([
    ['no target', null, '/quorvale-mini-games/'],
    ['the page itself', `${ORIGIN}/quorvale-mini-games/?room=7`, '/quorvale-mini-games/?room=7'],
    ['the page without its slash', `${ORIGIN}/quorvale-mini-games`, '/quorvale-mini-games/'],
    ['another path of ours', `${ORIGIN}/admin`, '/quorvale-mini-games/'],
    ['a subdomain', 'https://games.quorvale.app/quorvale-mini-games/', '/quorvale-mini-games/'],
  ])('%s leads to our mini-games page', (_name, target, pathAndQuery) => {
    const url = build(target);
    expect(url.origin).toBe(ORIGIN);
    expect(`${url.pathname}${url.search}`).toBe(pathAndQuery);
  });

  it('carries the launch data: own fragment first, then the page fragment, then Telegram, then our two values', () => {
    const url = build(`${ORIGIN}/quorvale-mini-games/#tgWebAppVersion=8.0&room=7`, {
      currentHash: '#tgWebAppVersion=6.0&tgWebAppThemeParams=%7B%7D&other=1',
      telegram: { initData: ' query_id=1&user=2 ', version: '7.0', platform: '  ' },
      casinoAuthToken: 'cas-1',
    });
    const fragment = new URLSearchParams(url.hash.slice(1));
    expect(Object.fromEntries(fragment)).toEqual({
      tgWebAppVersion: '8.0',
      room: '7',
      tgWebAppThemeParams: '{}',
      tgWebAppData: 'query_id=1&user=2',
      dravnTelegramInitData: 'query_id=1&user=2',
      dravnMiniGamesAuth: 'cas-1',
    });
  });

  it('leaves the fragment empty when there is nothing to carry', () => {
    expect(build(null).hash).toBe('');
  });
});
