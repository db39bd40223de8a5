import { describe, expect, it } from 'vitest';
import type { User } from '../core/records/user';
import { decideRoute, type RouteInput } from './routes';

const ORIGIN = 'https://quorvale.app';
const member: User = { id: 'u1', email: 'u1@example.test', username: 'u1', nickname: 'u1', status: 'online', avatarColor: '#5865f2', role: 'user' };
const admin: User = { ...member, role: 'admin' };

function input(over: Partial<RouteInput>): RouteInput {
  return {
    path: '/', search: '', origin: ORIGIN, ready: true, user: null, startupError: '', inviteHandoff: false, serverJoined: false,
    authScreenOpen: false, hadSession: false, mobilePwaLaunch: false, standalone: false, desktopMode: false, next: null, ...over,
  };
}

describe('decideRoute before the session check has answered', () => {
  it.each([
    ['a legal page', { path: '/privacy' }, { kind: 'legal', path: '/privacy' }],
    ['a legal page wins over the mobile launch', { path: '/terms', mobilePwaLaunch: true }, { kind: 'legal', path: '/terms' }],
    ['a home-screen launch', { path: '/login', mobilePwaLaunch: true }, { kind: 'mobileLaunch' }],
    ['/app', { path: '/app/' }, { kind: 'launching' }],
    ['an installed app', { path: '/login', standalone: true }, { kind: 'launching' }],
    ['a known member', { path: '/', hadSession: true }, { kind: 'launching' }],
    ['the landing page', { path: '/' }, { kind: 'landing', alternative: false }],
    ['the alternative landing', { path: '/', search: '?alpine' }, { kind: 'landing', alternative: true }],
    ['any other path', { path: '/login' }, { kind: 'nothing' }],
  ] as const)('%s', (_name, over, route) => {
    expect(decideRoute(input({ ready: false, ...over })).route).toEqual(route);
  });
});

describe('decideRoute once ready', () => {
  it.each([
    ['the invite hand-off covers everything, with an underlay until a server is joined', { inviteHandoff: true, user: member, path: '/admin' }, { kind: 'inviteHandoff', withLayout: false }],
    ['the invite hand-off over the app once joined', { inviteHandoff: true, user: member, serverJoined: true }, { kind: 'inviteHandoff', withLayout: true }],
    ['a Telegram login bound for the mini-games page', { path: '/telegram/c1', next: new URL(`${ORIGIN}/quorvale-mini-games/`) }, { kind: 'telegramMiniGamesLogin', code: 'c1' }],
    ['a Telegram login bound elsewhere', { path: '/telegram/c1', next: new URL(`${ORIGIN}/invite/x`) }, { kind: 'telegramAuth', code: 'c1' }],
    ['the Mini App entry', { path: '/telegram-app' }, { kind: 'miniGamesRedirect' }],
    ['the Mini App entry while the service is down', { path: '/telegram-app', startupError: 'x' }, { kind: 'miniGamesRedirect' }],
    ['a Telegram login bound for the mini-games page stays in the desktop app', { path: '/telegram/c1', desktopMode: true, next: new URL(`${ORIGIN}/quorvale-mini-games/`) }, { kind: 'telegramAuth', code: 'c1' }],
    ['no install prompt in the desktop app', { user: member, desktopMode: true }, { kind: 'app', admin: false, installPrompt: false }],
    ['no install prompt on a home-screen launch', { user: member, mobilePwaLaunch: true }, { kind: 'app', admin: false, installPrompt: false }],
    ['no install prompt over the admin console', { user: admin, path: '/admin' }, { kind: 'app', admin: true, installPrompt: false }],
    ['the sign-in screen once opened', { authScreenOpen: true }, { kind: 'auth' }],
  ] as const)('%s', (_name, over, route) => {
    expect(decideRoute(input(over)).route).toEqual(route);
  });

  it.each([
    ['signed out', null, { kind: 'landing', alternative: false }],
    ['signed in', member, { kind: 'app', admin: false, installPrompt: false }],
  ] as const)('the Mini App entry in the desktop app starts at home, %s', (_name, user, route) => {
    expect(decideRoute(input({ path: '/telegram-app', desktopMode: true, user }))).toEqual({ route, replaceWith: '/' });
  });

  it('puts "/" in place of a finished e-mail link and goes on from there', () => {
    expect(decideRoute(input({ path: '/verify-email', user: member }))).toEqual({ route: { kind: 'app', admin: false, installPrompt: true }, replaceWith: '/' });
  });
});
