// The session as the root knows it: the start-up check (with its Retry), signing in and out, and
// a session the service ended. One state object, replaced whole.

import { useCallback, useEffect, useState } from 'react';
import { checkSession, clearAuthToken, SESSION_REVOKED_EVENT } from '../core/http/session';
import type { User } from '../core/records/user';
import { applyUserLocale } from '../i18n';
import { dropPushSubscription } from './pages/pushAndWorker';
import { handoffCode, isAuthPath } from './paths';
import { replaceAddress } from './router';
import { useLiveEffect } from './useLiveEffect';

export const HAD_SESSION_KEY = 'quorvale:had-session';
const UNREACHABLE_KEY = 'app.serverUnreachable';

function readHadSession(): boolean {
  try {
    return localStorage.getItem(HAD_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

function writeHadSession(had: boolean): void {
  try {
    if (had) localStorage.setItem(HAD_SESSION_KEY, '1');
    else localStorage.removeItem(HAD_SESSION_KEY);
  } catch {
    // Only the choice of launch screen depends on it.
  }
}

let signingOut: Promise<void> | null = null;

/**
 * Ends the session on this device. Several triggers at once (a revoked session seen by several
 * requests, a logout click) send one sign-out; the request's outcome changes nothing here.
 */
function endSession(): void {
  writeHadSession(false);
  if (signingOut) return;
  signingOut = dropPushSubscription()
    .catch(() => undefined)
    // The request table is a chunk of its own (the landing page needs none of it); should it fail
    // to arrive, the stored desktop token still goes, so the device is signed out all the same.
    .then(() => import('../core/api').then(({ logout }) => logout(), () => clearAuthToken()))
    .catch(() => undefined)
    .finally(() => {
      signingOut = null;
    });
}

export interface SessionState {
  user: User | null;
  ready: boolean;
  startupError: string;
  hadSession: boolean;
}

export interface Session extends SessionState {
  signIn: (user: User) => void;
  signOut: () => void;
  setUser: (user: User) => void;
  retry: () => void;
}

export function useSession(sessionReady?: Promise<void>): Session {
  const [state, setState] = useState<SessionState>(() => ({ user: null, ready: false, startupError: '', hadSession: readHadSession() }));
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const revoked = () => {
      endSession();
      setState((s) => ({ ...s, hadSession: false, user: null }));
    };
    window.addEventListener(SESSION_REVOKED_EVENT, revoked);
    return () => window.removeEventListener(SESSION_REVOKED_EVENT, revoked);
  }, []);

  useLiveEffect((live) => {
    setState((s) => ({ ...s, ready: false, startupError: '' }));
    void (async () => {
      await sessionReady?.catch(() => undefined);
      if (!live()) return;
      if (location.pathname === '/auth/callback') replaceAddress('/');
      const code = handoffCode(location.pathname);
      if (code !== null) {
        replaceAddress('/');
        try {
          const { api } = await import('../core/api');
          await api.redeemHandoff({ code });
        } catch {
          // An expired link simply leads to the signed-out page.
        }
      }
      try {
        const user = await checkSession();
        if (!live()) return;
        if (user) applyUserLocale(user.locale);
        writeHadSession(user !== null);
        setState({ user, ready: true, startupError: '', hadSession: user !== null });
      } catch {
        if (!live()) return;
        setState((s) => ({ ...s, ready: true, startupError: isAuthPath(location.pathname) ? '' : UNREACHABLE_KEY }));
      }
    })();
  }, [attempt, sessionReady]);

  const signIn = useCallback((user: User) => {
    applyUserLocale(user.locale);
    writeHadSession(true);
    setState((s) => ({ ...s, hadSession: true, user }));
  }, []);

  const signOut = useCallback(() => {
    endSession();
    setState((s) => ({ ...s, hadSession: false, user: null }));
  }, []);

  const setUser = useCallback((user: User) => setState((s) => ({ ...s, user })), []);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  return { ...state, signIn, signOut, setUser, retry };
}
