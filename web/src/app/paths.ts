// The fixed path patterns the root router understands. Pure functions of the path text.

import { isAppPath } from '../social/publicHandle';

export const LEGAL_PATHS: ReadonlySet<string> = new Set(['/legal', '/terms', '/privacy', '/personal-data-consent']);

const HANDOFF = /^\/handoff\/([A-Za-z0-9_-]{20,64})$/u;
const TELEGRAM = /^\/telegram\/([^/?#]+)$/u;
const FRIEND = /^\/friend\/([0-9a-f]{32})$/u;
const INVITE = /^\/invite\/([0-9a-f]{32})$/u;

export function isLegalPath(path: string): boolean {
  return LEGAL_PATHS.has(path);
}

export function isAppEntryPath(path: string): boolean {
  return path === '/app' || path === '/app/';
}

/** The hand-off code of `/handoff/<code>`, only when it has the length and letters of a real one. */
export function handoffCode(path: string): string | null {
  return HANDOFF.exec(path)?.[1] ?? null;
}

/** The code of `/telegram/<code>`, URI-decoded; null for other paths or an undecodable code. */
export function telegramCode(path: string): string | null {
  const raw = TELEGRAM.exec(path)?.[1];
  if (raw === undefined) return null;
  try {
    return decodeURIComponent(raw);
  } catch {
    return null;
  }
}

export function friendToken(path: string): string | null {
  return FRIEND.exec(path)?.[1] ?? null;
}

export function inviteToken(path: string): string | null {
  return INVITE.exec(path)?.[1] ?? null;
}

/** Sign-in paths stay usable while the service is down. */
export function isAuthPath(path: string): boolean {
  return path === '/login' || path === '/register' || path === '/telegram-app' || telegramCode(path) !== null;
}

/** Paths that open the sign-in screen rather than the landing page. */
export function opensAuthScreen(path: string): boolean {
  return isAuthPath(path) || isAppEntryPath(path) || isAppPath(path);
}
