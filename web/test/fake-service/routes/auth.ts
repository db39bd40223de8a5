import { fail, json, type ApiRequest, type ApiAnswer, type Router } from '../router';
import { MAIL_CODE, token, type UserRow } from '../store';
import { currentUser, expiredCookie, sessionCookie, sessionToken, userJson } from '../views';

type Body = Record<string, unknown>;
const body = (r: ApiRequest): Body => (typeof r.body === 'object' && r.body !== null ? (r.body as Body) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

const NICKNAME = /^(?![.])[A-Za-z0-9_.]{3,32}(?<![.])$/;

/** A new session for the user: the cookie for browsers, the token in the answer for the desktop app. */
export function signIn(r: ApiRequest, user: UserRow, extra: Body = {}): ApiAnswer {
  const session = r.store.openSession(user.id);
  return json(200, { user: userJson(user), token: session.token, ...extra }, { 'Set-Cookie': sessionCookie(session.token, false) });
}

export function authRoutes(router: Router): void {
  router.add('POST', '/auth/register', (r) => {
    const b = body(r);
    const [email, username, nickname, password] = [text(b.email), text(b.username), text(b.nickname), typeof b.password === 'string' ? b.password : ''];
    if (!email || !username || !nickname || !password) return fail(400, 'email, name, nickname and password are required');
    if (b.consent !== true) return fail(400, 'необходимо согласие на обработку персональных данных');
    if (password.length < 8) return fail(400, 'password must be at least 8 characters');
    if (!NICKNAME.test(nickname)) return fail(400, 'nickname must be 3-32 characters: letters, digits, _ and .; dot cannot be first or last');
    if (r.store.userByNickname(nickname)) return fail(409, 'nickname already taken');
    if (r.store.userByEmail(email)) return fail(409, 'email already registered');
    const user = r.store.addUser({ email, username, nickname, password, verified: false });
    return json(201, { ok: true, email: user.email, verificationRequired: true });
  });

  router.add('POST', '/auth/login', (r) => {
    const b = body(r);
    const user = r.store.userByEmail(text(b.email));
    if (user && user.password === null) return fail(400, 'password not set', { passwordNotSet: true });
    if (!user || user.password !== b.password) return fail(401, 'invalid credentials');
    if (!user.verified) return fail(403, 'email not verified', { emailVerified: false });
    return signIn(r, user);
  });

  router.add('POST', '/auth/login/start', (r) => {
    const email = text(body(r).email);
    if (!email) return fail(400, 'email is required');
    const user = r.store.userByEmail(email);
    return json(200, { exists: Boolean(user), passwordAvailable: Boolean(user && user.password !== null) });
  });

  router.add('POST', '/auth/email-code/request', (r) => (text(body(r).email) ? json(200, { ok: true }) : fail(400, 'email is required')));

  router.add('POST', '/auth/email-code/login', (r) => {
    const b = body(r);
    const user = r.store.userByEmail(text(b.email));
    if (!user || b.code !== MAIL_CODE) return fail(400, 'invalid token');
    user.verified = true;
    return signIn(r, user);
  });

  router.add('POST', '/auth/verify-email', (r) => {
    const b = body(r);
    const user = r.store.userByEmail(text(b.email));
    if (!user || b.code !== MAIL_CODE) return fail(400, 'invalid token');
    user.verified = true;
    return signIn(r, user);
  });

  router.add('POST', '/auth/resend-verification', () => json(200, { ok: true }));

  router.add('POST', '/auth/forgot-password', (r) => {
    const user = r.store.userByEmail(text(body(r).email));
    if (user) r.store.resetTokens.set(token(), user.id);
    return json(200, { ok: true });
  });

  router.add('POST', '/auth/reset-password', (r) => {
    const b = body(r);
    const userId = r.store.resetTokens.get(text(b.token));
    if (!userId) return fail(400, 'invalid token');
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    r.store.users.get(userId)!.password = b.newPassword;
    r.store.resetTokens.delete(text(b.token));
    return json(200, { ok: true });
  });

  const telegram = (r: ApiRequest): ApiAnswer => {
    // The fake knows no Telegram: a code or launch data that names a user's e-mail signs them in.
    const b = body(r);
    const user = r.store.userByEmail(text(b.code ?? b.initData));
    return user ? signIn(r, user) : fail(401, 'invalid token');
  };
  router.add('POST', '/auth/telegram/bot-link', telegram);
  router.add('POST', '/auth/telegram/mini-app', telegram);

  router.add('POST', '/auth/handoff-link', (r) => {
    const user = currentUser(r);
    if (!user) return fail(401, 'session expired');
    const code = token(20);
    r.store.handoffCodes.set(code, user.id);
    return json(200, { path: `/handoff/${code}` });
  });

  router.add('POST', '/auth/handoff', (r) => {
    const code = text(body(r).code);
    const userId = r.store.handoffCodes.get(code);
    if (!userId) return fail(400, 'invalid token');
    r.store.handoffCodes.delete(code);
    return signIn(r, r.store.users.get(userId)!);
  });

  router.add('POST', '/auth/ws-ticket', (r) => {
    const user = currentUser(r);
    if (!user) return fail(401, 'session expired');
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
