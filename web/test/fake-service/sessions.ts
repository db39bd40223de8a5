// Who a request is: the bearer token or the session cookie, and how a session is handed out (the
// cookie for browsers, the token in the answer for the desktop app).

import type { IncomingMessage } from 'node:http';
import type { ApiAnswer } from './router';
import type { Store, UserRow } from './store';
import { userJson } from './views';

export const SESSION_COOKIE = 'quorvale_session';

function cookies(header: string | undefined): Map<string, string> {
  const map = new Map<string, string>();
  for (const part of (header ?? '').split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0) map.set(part.slice(0, eq).trim(), part.slice(eq + 1).trim());
  }
  return map;
}

/** The session of a request: the bearer token, else the session cookie. */
export function sessionToken(request: { headers: IncomingMessage['headers'] }): string | undefined {
  const authorization = request.headers.authorization;
  if (authorization?.startsWith('Bearer ')) return authorization.slice('Bearer '.length).trim();
  return cookies(request.headers.cookie).get(SESSION_COOKIE);
}

export function currentUser(request: { headers: IncomingMessage['headers']; store: Store }): UserRow | undefined {
  const tokenText = sessionToken(request);
  const session = tokenText ? request.store.sessions.get(tokenText) : undefined;
  if (!session) return undefined;
  // The session list shows each session's device: the first browser that used it.
  session.userAgent ??= request.headers['user-agent'] ?? '';
  session.lastSeenAt = new Date().toISOString();
  return request.store.users.get(session.userId);
}

export function sessionCookie(value: string, secure: boolean): string {
  return `${SESSION_COOKIE}=${value}; Path=/; HttpOnly; SameSite=Lax${secure ? '; Secure' : ''}`;
}

export function expiredCookie(): string {
  return `${SESSION_COOKIE}=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0`;
}

/** A new session for the user, answered with the user, its token and the cookie. */
export function signIn(store: Store, user: UserRow, extra: Record<string, unknown> = {}): ApiAnswer {
  const session = store.openSession(user.id);
  return { status: 200, body: { user: userJson(user), token: session.token, ...extra }, headers: { 'Set-Cookie': sessionCookie(session.token, false) } };
}

/** A fresh session token for a signed-in user whose credentials changed. */
export function signInToken(store: Store, user: UserRow): string {
  return store.openSession(user.id).token;
}
