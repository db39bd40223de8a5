// A member's sign-in sessions as the settings list them, and their revocation. A revoked session
// is gone at once: its token signs nothing in any more.

import type { SessionRow, Store } from '../store';

/** How long a session lasts after its sign-in. */
const SESSION_LIFETIME_MS = 30 * 24 * 60 * 60 * 1000;

function browserOf(agent: string): string {
  if (/QtWebEngine/u.test(agent)) return 'Quorvale Desktop';
  if (/Edg\//u.test(agent)) return 'Edge';
  if (/Firefox\//u.test(agent)) return 'Firefox';
  if (/Chrom(e|ium)\//u.test(agent)) return 'Chromium';
  if (/Safari\//u.test(agent)) return 'Safari';
  return '';
}

function osOf(agent: string): string {
  if (/Android/u.test(agent)) return 'Android';
  if (/iPhone|iPad/u.test(agent)) return 'iOS';
  if (/Mac OS X/u.test(agent)) return 'macOS';
  if (/Windows/u.test(agent)) return 'Windows';
  if (/Linux/u.test(agent)) return 'Linux';
  return '';
}

/** The session as the member sees it; `current` marks the one the request came with. */
export function authSessionJson(row: SessionRow, currentToken: string | undefined): Record<string, unknown> {
  const agent = row.userAgent ?? '';
  const browser = browserOf(agent);
  const os = osOf(agent);
  return {
    id: row.id,
    deviceName: browser && os ? `${browser} · ${os}` : '',
    browser,
    os,
    ip: agent ? '127.0.0.1' : '',
    lastLoginAt: row.createdAt,
    lastSeenAt: row.lastSeenAt ?? row.createdAt,
    expiresAt: new Date(Date.parse(row.createdAt) + SESSION_LIFETIME_MS).toISOString(),
    current: row.token === currentToken,
  };
}

export function sessionsOf(store: Store, userId: string): SessionRow[] {
  return [...store.sessions.values()].filter((s) => s.userId === userId);
}

/** Ends one of the member's sessions; false when the member has none by that id. */
export function revokeSession(store: Store, userId: string, id: string): boolean {
  const row = sessionsOf(store, userId).find((s) => s.id === id);
  if (!row) return false;
  store.sessions.delete(row.token);
  return true;
}

/** Ends every session of the member except the one making the request. */
export function revokeOtherSessions(store: Store, userId: string, currentToken: string | undefined): number {
  const others = sessionsOf(store, userId).filter((s) => s.token !== currentToken);
  for (const row of others) store.sessions.delete(row.token);
  return others.length;
}
