// Which page the root shows, decided afresh on every render from the session state and the
// address. First match wins; the order is the point of this table.

import type { User } from '../core/records/user';
import { isMiniGamesTarget } from './links';
import { friendToken, inviteToken, isAppEntryPath, isAuthPath, isLegalPath, telegramCode } from './paths';

export interface RouteInput {
  path: string;
  search: string;
  origin: string;
  ready: boolean;
  user: User | null;
  startupError: string;
  inviteHandoff: boolean;
  serverJoined: boolean;
  authScreenOpen: boolean;
  hadSession: boolean;
  mobilePwaLaunch: boolean;
  standalone: boolean;
  desktopMode: boolean;
  /** The accepted `next` of the address, if any. */
  next: URL | null;
}

export type Route =
  | { kind: 'inviteHandoff'; withLayout: boolean }
  | { kind: 'legal'; path: string }
  | { kind: 'mobileLaunch' }
  | { kind: 'launching' }
  | { kind: 'landing'; alternative: boolean }
  | { kind: 'nothing' }
  | { kind: 'unavailable' }
  | { kind: 'resetPassword' }
  | { kind: 'miniGamesRedirect' }
  | { kind: 'telegramMiniGamesLogin'; code: string }
  | { kind: 'telegramAuth'; code: string }
  | { kind: 'friendInvite'; token: string }
  | { kind: 'serverInvite'; token: string }
  | { kind: 'auth' }
  | { kind: 'noAccess' }
  | { kind: 'emailPrompt' }
  | { kind: 'app'; admin: boolean; installPrompt: boolean };

export interface RouteDecision {
  route: Route;
  /** The address to put in place without a new history entry (a finished e-mail link). */
  replaceWith?: string;
}

function wantsAlternative(search: string, path: string): boolean {
  return search.includes('alpine') || path === '/v2';
}

export function decideRoute(input: RouteInput): RouteDecision {
  const { search, origin, ready, user, startupError } = input;
  let path = input.path;
  let replaceWith: string | undefined;
  const done = (route: Route): RouteDecision => (replaceWith === undefined ? { route } : { route, replaceWith });

  if (input.inviteHandoff) return done({ kind: 'inviteHandoff', withLayout: user !== null && input.serverJoined });

  if (!ready) {
    if (isLegalPath(path)) return done({ kind: 'legal', path });
    if (input.mobilePwaLaunch) return done({ kind: 'mobileLaunch' });
    if (isAppEntryPath(path) || input.standalone || input.hadSession) return done({ kind: 'launching' });
    if (path === '/') return done({ kind: 'landing', alternative: search.includes('alpine') });
    return done({ kind: 'nothing' });
  }

  if (startupError !== '' && !isAuthPath(path)) return done({ kind: 'unavailable' });
  if (isLegalPath(path)) return done({ kind: 'legal', path });
  if (path === '/reset-password') return done({ kind: 'resetPassword' });
  if (path === '/verify-email') {
    replaceWith = '/';
    path = '/';
  }
  if (path === '/telegram-app') {
    // The Mini App entry belongs to Telegram's own web view; the desktop app simply starts at home.
    if (!input.desktopMode) return done({ kind: 'miniGamesRedirect' });
    replaceWith = '/';
    path = '/';
  }
  const code = telegramCode(path);
  if (code !== null) {
    // The mini-games page is another application of the site, never loaded into the desktop window.
    if (!input.desktopMode && input.next && isMiniGamesTarget(input.next, origin)) return done({ kind: 'telegramMiniGamesLogin', code });
    return done({ kind: 'telegramAuth', code });
  }
  const friend = friendToken(path);
  if (friend) return done({ kind: 'friendInvite', token: friend });
  const invite = inviteToken(path);
  if (invite) return done({ kind: 'serverInvite', token: invite });

  const adminPath = path === '/admin';
  if (adminPath) {
    if (!user) return done({ kind: 'auth' });
    if (user.role !== 'admin') return done({ kind: 'noAccess' });
  }
  if (user && !user.email) return done({ kind: 'emailPrompt' });
  if (user) {
    return done({ kind: 'app', admin: adminPath, installPrompt: !input.desktopMode && !adminPath && !input.mobilePwaLaunch });
  }
  if (!input.authScreenOpen) return done({ kind: 'landing', alternative: wantsAlternative(search, path) });
  return done({ kind: 'auth' });
}
