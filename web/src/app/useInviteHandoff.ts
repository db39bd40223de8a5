// A Telegram login that must end in a server invite, and where to continue after a Telegram-only
// account has given its e-mail. Both come from the address.

import { useCallback, useEffect, useState } from 'react';
import type { Server } from '../core/records/server';
import { desktopMode } from './environment';
import { inviteTokenOf, isMiniGamesTarget } from './links';
import { telegramCode } from './paths';
import { navigate } from './router';
import { leaveForMiniGames, nextOfAddress } from './telegramEntry';

export interface InviteHandoff {
  code: string;
  inviteToken: string;
  nextHref: string;
}

export interface HandoffTarget {
  href: string;
  casinoAuthToken?: string | undefined;
}

/** The hand-off the address asks for, if any. */
export function inviteHandoffOfAddress(): InviteHandoff | null {
  const code = telegramCode(location.pathname);
  const next = nextOfAddress();
  if (code === null || !next) return null;
  const inviteToken = inviteTokenOf(next, location.origin);
  return inviteToken ? { code, inviteToken, nextHref: next.href } : null;
}

/** Goes where a hand-off leads: a page of this app, else (in a browser) the mini-games page. */
export function followHandoffTarget(target: HandoffTarget): void {
  let url: URL;
  try {
    url = new URL(target.href, location.origin);
  } catch {
    navigate('/', true);
    return;
  }
  if (url.origin === location.origin && !isMiniGamesTarget(url, location.origin)) navigate(`${url.pathname}${url.search}${url.hash}`, true);
  else if (desktopMode) navigate('/', true);
  else leaveForMiniGames(url, target.casinoAuthToken);
}

export interface HandoffState {
  handoff: InviteHandoff | null;
  appReady: boolean;
  joined: boolean;
  initialServer: Server | null;
  pendingTarget: HandoffTarget | null;
}

export function useInviteHandoff(address: string) {
  const [state, setState] = useState<HandoffState>(() => ({ handoff: inviteHandoffOfAddress(), appReady: false, joined: false, initialServer: null, pendingTarget: null }));

  // A different Telegram code or invite in the address starts a new hand-off.
  useEffect(() => {
    const fromAddress = inviteHandoffOfAddress();
    if (!fromAddress) return;
    setState((s) => (s.handoff && s.handoff.code === fromAddress.code && s.handoff.inviteToken === fromAddress.inviteToken ? s : { ...s, handoff: fromAddress, appReady: false }));
  }, [address]);

  const patch = useCallback((change: Partial<HandoffState>) => setState((s) => ({ ...s, ...change })), []);
  const reset = useCallback(() => setState((s) => ({ ...s, handoff: null, appReady: false, joined: false, initialServer: null })), []);
  return { ...state, patch, reset };
}
