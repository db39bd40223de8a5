// The requests of the sign-in pages beyond a single call: a password login that may have taken
// effect although its answer was lost, the hand-over of a finished login to the root, and the
// resend of a verification code that must not claim "sent" when nothing left the device.

import i18next from 'i18next';
import { api, calls, me, runCall, type LoginAnswer } from '../core/api';
import { RequestNetworkError, RequestTimeoutError } from '../core/http/errors';
import type { User } from '../core/records/user';
import { hasStoredLanguage, initialLanguage } from '../i18n';
import { normaliseEmail } from './rules';

/** Session-storage flag: this tab holds a cookie session. */
export const COOKIE_SESSION_KEY = 'auth_cookie_present';
export const CELEBRATION_KEY = 'quorvale:celebration';
export const CELEBRATION_DESCRIPTION_KEY = 'quorvale:celebrationDescription';

export function markCookieSession(): void {
  try {
    sessionStorage.setItem(COOKIE_SESSION_KEY, '1');
  } catch {
    // Private modes may refuse storage; the cookie itself still carries the session.
  }
}

/** True when the request never got an HTTP answer: only then may the login have happened unseen. */
export function noAnswerArrived(error: unknown): boolean {
  return error instanceof RequestNetworkError || error instanceof RequestTimeoutError;
}

/** The session's user is the account that was typed in (addresses compared as the service does). */
export function sameAccount(user: User | null, typedEmail: string): user is User {
  if (!user?.email) return false;
  const typed = normaliseEmail(typedEmail);
  return typed !== '' && normaliseEmail(user.email) === typed;
}

export type PasswordLogin = { kind: 'answer'; answer: LoginAnswer } | { kind: 'recovered'; user: User };

/**
 * POST /auth/login. When the answer was lost on the way (network, time-out) the login may still
 * have taken effect, so the session is asked; it counts only if it belongs to the typed address.
 * A refusal the service did send is final: the browser may hold another account's cookie, and
 * that account must never be signed in by a failed login.
 */
export async function passwordLogin(email: string, password: string): Promise<PasswordLogin> {
  try {
    return { kind: 'answer', answer: await api.login({ email, password }) };
  } catch (failure) {
    if (noAnswerArrived(failure)) {
      const user = await me().catch(() => null);
      if (sameAccount(user, email)) return { kind: 'recovered', user };
    }
    throw failure;
  }
}

/**
 * The end of every login of the page: marks the cookie session, lets the profile follow the
 * language chosen on this device, leaves the welcome texts for the signed-in shell and gives
 * the user (without the profile's language, which the device's choice overrides).
 */
export function finishSignIn(answer: LoginAnswer): User {
  markCookieSession();
  if (hasStoredLanguage()) {
    const chosen = initialLanguage();
    if (answer.user.locale !== chosen) void api.saveLocale({ locale: chosen }).catch(() => undefined);
  }
  try {
    sessionStorage.setItem(CELEBRATION_KEY, i18next.t('auth.welcomeBack'));
    sessionStorage.setItem(CELEBRATION_DESCRIPTION_KEY, i18next.t('auth.welcomeBackSub'));
  } catch {
    // Only the welcome toast is lost.
  }
  const { locale: _locale, discoverable: _discoverable, ...user } = answer.user;
  return user;
}

// The service's refusals of a resend stay quiet (it may limit resends), but a request that never
// reached it must not be reported as a code on its way.
const resendVerificationCall = { ...calls.resendVerification, failure: { kind: 'ignore' as const } };

export function resendVerification(email: string): Promise<void> {
  return runCall(resendVerificationCall, { email });
}
