// The member's sign-in sessions: the list (newest sign-in first) and revocation. Each change is
// told to the member's own sessions (`session_revoked`, `sessions_revoked`), so an open list reads itself again.

import { authSessionJson, revokeOtherSessions, revokeSession, sessionsOf } from '../domain/authSessions';
import { fail, json, type Router } from '../router';
import { sessionToken } from '../sessions';

export function sessionRoutes(router: Router): void {
  router.signedIn('GET', '/me/sessions', (r, user) => {
    const current = sessionToken(r);
    const rows = sessionsOf(r.store, user.id).sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    return json(200, { sessions: rows.map((row) => authSessionJson(row, current)) });
  });

  // Registered before `:id`, so "others" is never taken for a session id.
  router.signedIn('DELETE', '/me/sessions/others', (r, user) => {
    const revoked = revokeOtherSessions(r.store, user.id, sessionToken(r));
    r.gateway.publish(`user:${user.id}`, 'sessions_revoked', { revoked }, { toUserIds: [user.id] });
    return json(200, { ok: true, revoked });
  });

  router.signedIn('DELETE', '/me/sessions/:id', (r, user) => {
    if (!revokeSession(r.store, user.id, r.params.id!)) return fail(404, 'session not found');
    r.gateway.publish(`user:${user.id}`, 'session_revoked', { id: r.params.id }, { toUserIds: [user.id] });
    return json(200, { ok: true });
  });
}
