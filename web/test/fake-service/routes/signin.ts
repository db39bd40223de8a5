// The sign-in paths that send mail, as the pages meet them: every confirmation code, login code
// and reset link goes to the outbox, a password-less address gets its code with the answer of
// login/start, and a Telegram account may come without an e-mail.

import { register, telegramOnlyAccount, telegramUser, TELEGRAM_ONLY_PREFIX } from '../domain/accounts';
import { lastMailTo, sendMail } from '../domain/mail';
import { text } from '../gateway/protocol';
import { bodyOf, fail, json, type Router } from '../router';
import { signIn, signInToken } from '../sessions';
import { MAIL_CODE, token } from '../store';
import { userJson } from '../views';

export { TELEGRAM_ONLY_PREFIX } from '../domain/accounts';

export function signinRoutes(router: Router): void {
  router.add('POST', '/auth/register', (r) => {
    const b = bodyOf(r);
    const user = register(r.store, {
      email: text(b.email), username: text(b.username), nickname: text(b.nickname),
      password: typeof b.password === 'string' ? b.password : '', consent: b.consent === true,
    });
    if ('refused' in user) return fail(user.status, user.error);
    sendMail(r.store, { to: user.email, kind: 'verify-email', code: MAIL_CODE });
    return json(201, { ok: true, email: user.email, verificationRequired: true });
  });

  router.add('POST', '/auth/login/start', (r) => {
    const email = text(bodyOf(r).email);
    if (!email) return fail(400, 'email is required');
    const user = r.store.userByEmail(email);
    // Without a password the code is mailed at once: the page asks for it without another request.
    if (user && user.password === null) sendMail(r.store, { to: user.email, kind: 'login-code', code: MAIL_CODE });
    return json(200, { exists: Boolean(user), passwordAvailable: Boolean(user && user.password !== null) });
  });

  router.add('POST', '/auth/email-code/request', (r) => {
    const email = text(bodyOf(r).email);
    if (!email) return fail(400, 'email is required');
    const user = r.store.userByEmail(email);
    if (user) sendMail(r.store, { to: user.email, kind: 'login-code', code: MAIL_CODE });
    return json(200, { ok: true });
  });

  router.add('POST', '/auth/resend-verification', (r) => {
    const user = r.store.userByEmail(text(bodyOf(r).email));
    if (user && !user.verified) sendMail(r.store, { to: user.email, kind: 'verify-email', code: MAIL_CODE });
    return json(200, { ok: true });
  });

  router.add('POST', '/auth/forgot-password', (r) => {
    const user = r.store.userByEmail(text(bodyOf(r).email));
    if (user) {
      const reset = token();
      r.store.resetTokens.set(reset, user.id);
      sendMail(r.store, { to: user.email, kind: 'reset-password', token: reset });
    }
    return json(200, { ok: true });
  });

  router.add('POST', '/auth/telegram/bot-link', (r) => {
    const code = text(bodyOf(r).code);
    if (!code.startsWith(TELEGRAM_ONLY_PREFIX)) {
      const known = telegramUser(r.store, bodyOf(r));
      return known ? signIn(r.store, known) : fail(401, 'invalid token');
    }
    const user = telegramOnlyAccount(r.store, code.slice(TELEGRAM_ONLY_PREFIX.length) || 'telegram_user');
    return signIn(r.store, user, { casinoAuthToken: `casino-${user.id}` });
  });

  // An address another account already uses must be confirmed with a mailed code; a new one is
  // attached at once. Either way the answer of a finished attach carries a fresh session token.
  router.signedIn('POST', '/me/telegram/email', (r, user) => {
    const b = bodyOf(r);
    const email = text(b.email).toLowerCase();
    if (!email) return fail(400, 'email is required');
    const owner = r.store.userByEmail(email);
    const taken = owner !== undefined && owner.id !== user.id;
    if (taken && b.code === undefined) {
      sendMail(r.store, { to: email, kind: 'telegram-email', code: MAIL_CODE });
      return json(200, { verificationRequired: true, email });
    }
    if (taken && b.code !== lastMailTo(r.store, email, 'telegram-email')?.code) return fail(400, 'invalid token');
    if (taken) owner.email = `${owner.id}@replaced.invalid`;
    user.email = email;
    return json(200, { verificationRequired: false, email, user: userJson(user), token: signInToken(r.store, user) });
  });
}
