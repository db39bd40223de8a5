// Signing in and out: passwords, mailed codes, confirmation, password reset, Telegram launch
// data, the hand-off of a session to another device, and the sockets' one-time tickets.

import { telegramUser } from '../domain/accounts';
import { text } from '../gateway/protocol';
import { bodyOf, fail, json, type Router } from '../router';
import { expiredCookie, sessionToken, signIn } from '../sessions';
import { MAIL_CODE, token } from '../store';

export function authRoutes(router: Router): void {
  router.add('POST', '/auth/login', (r) => {
    const b = bodyOf(r);
    const user = r.store.userByEmail(text(b.email));
    if (user && user.password === null) return fail(400, 'password not set', { passwordNotSet: true });
    if (!user || user.password !== b.password) return fail(401, 'invalid credentials');
    if (!user.verified) return fail(403, 'email not verified', { emailVerified: false });
    return signIn(r.store, user);
  });

  // A mailed code both signs in and confirms the address it was sent to.
  for (const path of ['/auth/email-code/login', '/auth/verify-email']) {
    router.add('POST', path, (r) => {
      const b = bodyOf(r);
      const user = r.store.userByEmail(text(b.email));
      if (!user || b.code !== MAIL_CODE) return fail(400, 'invalid token');
      user.verified = true;
      return signIn(r.store, user);
    });
  }

  router.add('POST', '/auth/reset-password', (r) => {
    const b = bodyOf(r);
    const userId = r.store.resetTokens.get(text(b.token));
    if (!userId) return fail(400, 'invalid token');
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    r.store.users.get(userId)!.password = b.newPassword;
    r.store.resetTokens.delete(text(b.token));
    return json(200, { ok: true });
  });

  router.add('POST', '/auth/telegram/mini-app', (r) => {
    const user = telegramUser(r.store, bodyOf(r));
    return user ? signIn(r.store, user) : fail(401, 'invalid token');
  });

  router.signedIn('POST', '/auth/handoff-link', (r, user) => {
    const code = token(20);
    r.store.handoffCodes.set(code, user.id);
    return json(200, { path: `/handoff/${code}` });
  });

  router.add('POST', '/auth/handoff', (r) => {
    const code = text(bodyOf(r).code);
    const userId = r.store.handoffCodes.get(code);
    if (!userId) return fail(400, 'invalid token');
    r.store.handoffCodes.delete(code);
    return signIn(r.store, r.store.users.get(userId)!);
  });

  router.signedIn('POST', '/auth/ws-ticket', (r, user) => {
    const ticket = token();
    r.store.wsTickets.set(ticket, user.id);
    return json(200, { ticket });
  });

  router.add('POST', '/auth/logout', (r) => {
    const current = sessionToken(r);
    if (current) r.store.sessions.delete(current);
    return json(200, { ok: true }, { 'Set-Cookie': expiredCookie() });
  });
}
