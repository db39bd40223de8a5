// The desktop application hands the page the invite addresses it was given (on its command line,
// or by a later launch): each opens the invite page.

import { useEffect } from 'react';
import { invoke, isDesktopShell, listen } from '../core/shell';
import { inviteToken } from './paths';
import { navigate } from './router';

export const OPEN_INVITE_EVENT = 'quorvale://open-invite';

/** Goes to the invite page of a path the shell handed over; anything else is ignored. */
export function openHandedInvite(path: unknown): void {
  const token = typeof path === 'string' ? inviteToken(path) : null;
  if (token) navigate(`/invite/${encodeURIComponent(token)}`);
}

export function useDesktopInvites(): void {
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let stop: (() => void) | null = null;
    let left = false;
    // Listen first, then take what waited, so an invite handed over in between is not lost.
    void listen<{ path?: unknown }>(OPEN_INVITE_EVENT, (event) => openHandedInvite(event.payload?.path))
      .then((unlisten) => {
        if (left) unlisten();
        else stop = unlisten;
        return left ? null : invoke<string | null>('take_launch_invite');
      })
      .then((path) => {
        if (!left && path) openHandedInvite(path);
      })
      .catch(() => undefined);
    return () => {
      left = true;
      stop?.();
    };
  }, []);
}
