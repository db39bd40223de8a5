// The celebration toast of the shell: the welcome the sign-in left in session storage, read and
// removed once when the shell mounts; "You are in!" while a server joined by invite opens; and the
// ones the shell's actions raise (a server created or joined).

import { useCallback, useEffect, useRef, useState } from 'react';
import { CELEBRATION_DESCRIPTION_KEY, CELEBRATION_KEY } from '../../auth/signin';
import { CELEBRATION_EXIT_MS } from '../../brand/BrandCelebration';

export const CELEBRATION_MS = 2400;

export interface Celebration {
  title: string;
  description: string;
  /** Stays until the first load has ended (and at least 2.4 s have passed), then closes by itself. */
  persistent?: boolean;
}

/** The welcome the sign-in left for the shell, if any. */
export function readSignInCelebration(storage: Pick<Storage, 'getItem'> | null): Celebration | null {
  try {
    const title = storage?.getItem(CELEBRATION_KEY);
    return title ? { title, description: storage?.getItem(CELEBRATION_DESCRIPTION_KEY) ?? '' } : null;
  } catch {
    return null;
  }
}

/** Shown once: a reload or the next sign-in of this tab does not show it again. */
export function forgetSignInCelebration(storage: Pick<Storage, 'removeItem'> | null): void {
  try {
    storage?.removeItem(CELEBRATION_KEY);
    storage?.removeItem(CELEBRATION_DESCRIPTION_KEY);
  } catch {
    // Storage refused: nothing was kept either.
  }
}

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export interface CelebrationOptions {
  /** The name of a server just joined through an invite, when the joined celebration is on. */
  joinedServerName: string | null;
  /** The first load has ended. */
  ready: boolean;
  t: (key: string, values?: Record<string, unknown>) => string;
}

export function useCelebration({ joinedServerName, ready, t }: CelebrationOptions) {
  const [celebration, setCelebration] = useState<Celebration | null>(() => {
    if (joinedServerName !== null) return { title: t('serverInvite.joinedTitle'), description: t('serverInvite.joinedDesc', { name: joinedServerName }), persistent: true };
    return readSignInCelebration(sessionStore());
  });
  useEffect(() => forgetSignInCelebration(sessionStore()), []);
  const [closing, setClosing] = useState(false);
  const mountedAt = useRef(Date.now());

  useEffect(() => {
    if (!celebration) return;
    if (closing) {
      const timer = setTimeout(() => {
        setCelebration(null);
        setClosing(false);
      }, CELEBRATION_EXIT_MS);
      return () => clearTimeout(timer);
    }
    if (celebration.persistent) {
      if (!ready) return;
      const timer = setTimeout(() => setClosing(true), Math.max(0, CELEBRATION_MS - (Date.now() - mountedAt.current)));
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => setCelebration(null), CELEBRATION_MS);
    return () => clearTimeout(timer);
  }, [celebration, closing, ready]);

  const celebrate = useCallback((title: string, description: string) => {
    setClosing(false);
    setCelebration({ title, description });
  }, []);
  const dismiss = useCallback(() => setCelebration(null), []);
  return { celebration, closing, celebrate, dismiss };
}
