// The sign-in contracts as the pages meet them, on top of the plain account routes: every mail the
// service would send goes to the outbox, a password-less address gets its code with the answer of
// login/start, and a Telegram account may come without an e-mail. Registered before the plain
// routes, so these answers win for the paths listed here; everything else is theirs.

import { lastMailTo, sendMail } from '../outbox';
import { fail, json, Router, type ApiAnswer, type ApiRequest } from '../router';
import { MAIL_CODE } from '../store';
import { currentUser, signInToken, userJson } from '../views';
import { authRoutes, signIn } from './auth';
import { peopleRoutes } from './people';

type Body = Record<string, unknown>;
const body = (r: ApiRequest): Body => (typeof r.body === 'object' && r.body !== null ? (r.body as Body) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const ok = (answer: ApiAnswer) => answer.status >= 200 && answer.status < 300;

/** A Telegram code of this form signs in (creating on first use) an account that has no e-mail. */
export const TELEGRAM_ONLY_PREFIX = 'tg-only:';

export function signinRoutes(router: Router): void {
  // The plain handlers, reached from here after or instead of the extra steps.
  const plain = new Router();
  authRoutes(plain);
  peopleRoutes(plain);
  const delegate = async (r: ApiRequest): Promise<ApiAnswer> => {
    const found = plain.match(r.method, r.path.slice('/api'.length));
    if (!found || found === 'wrong-method') return fail(404, 'not found');
    return found.handler({ ...r, params: found.params });
  };

  router.add('POST', '/auth/register', async (r) => {
    const answer = await delegate(r);
    if (ok(answer)) sendMail(r.store, { to: text(body(r).email), kind: 'verify-email', code: MAIL_CODE });
    return answer;
  });

  router.add('POST', '/auth/login/start', async (r) => {
    const answer = await delegate(r);
    const user = r.store.userByEmail(text(body(r).email));
    // Without a password the code is mailed at once: the page asks for it without another request.
    if (ok(answer) && user && user.password === null) sendMail(r.store, { to: user.email, kind: 'login-code', code: MAIL_CODE });
    return answer;
  });

  router.add('POST', '/auth/email-code/request', async (r) => {
    const answer = await delegate(r);
    const user = r.store.userByEmail(text(body(r).email));
    if (ok(answer) && user) sendMail(r.store, { to: user.email, kind: 'login-code', code: MAIL_CODE });
    return answer;
  });

  router.add('POST', '/auth/resend-verification', async (r) => {
    const answer = await delegate(r);
    const user = r.store.userByEmail(text(body(r).email));
    if (ok(answer) && user && !user.verified) sendMail(r.store, { to: user.email, kind: 'verify-email', code: MAIL_CODE });
    return answer;
  });

  router.add('POST', '/auth/forgot-password', async (r) => {
    const before = new Set(r.store.resetTokens.keys());
    const answer = await delegate(r);
    for (const token of r.store.resetTokens.keys()) {
      if (before.has(token)) continue;
      const user = r.store.users.get(r.store.resetTokens.get(token)!);
      if (user) sendMail(r.store, { to: user.email, kind: 'reset-password', token });
    }
    return answer;
  });

  router.add('POST', '/auth/telegram/bot-link', (r) => {
    const code = text(body(r).code);
    if (!code.startsWith(TELEGRAM_ONLY_PREFIX)) return delegate(r);
    const nickname = code.slice(TELEGRAM_ONLY_PREFIX.length) || 'telegram_user';
    const found = [...r.store.users.values()].find((u) => u.authProvider === 'telegram' && u.nickname === nickname);
    const user = found ?? r.store.addUser({ email: `${nickname}@telegram.invalid`, nickname, password: null });
    if (!found) {
      user.email = '';
      user.authProvider = 'telegram';
    }
    return signIn(r, user, { casinoAuthToken: `casino-${user.id}` });
  });

  // An address another account already uses must be confirmed with a mailed code; a new one is
  // attached at once. Either way the answer of a finished attach carries a fresh session token.
  router.add('POST', '/me/telegram/email', (r) => {
    const user = currentUser(r);
    if (!user) return fail(401, 'session expired');
    const b = body(r);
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
    return json(200, { verificationRequired: false, email, user: userJson(user), token: signInToken(r, user) });
  });
}
