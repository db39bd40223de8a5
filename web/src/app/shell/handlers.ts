// The shell's own actions that change people and status: blocking, unblocking, friend requests
// and the member's own status. Each reports its outcome with a toast.

import { api } from '../../core/api';
import type { User } from '../../core/records/user';
import { withSet, type ShellState } from './state';
import type { Store } from './store';

export interface HandlerDeps {
  store: Store<ShellState>;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  leaveCallWith: (userId: string) => void;
  calls?: Pick<typeof api, 'blockUser' | 'unblockUser' | 'sendFriendRequest' | 'updateStatus'>;
}

export type StatusChoice = 'online' | 'idle' | 'dnd' | 'invisible';

export function createShellHandlers({ store, showToast, t, leaveCallWith, calls = api }: HandlerDeps) {
  /** Nothing changes here unless the service accepted the block. */
  const blockUser = async (userId: string) => {
    try {
      await calls.blockUser({ userId });
    } catch {
      showToast(t('appLayout.blockFail'), 'error');
      return;
    }
    store.update((s) => ({ ...s, blockedIds: withSet(s.blockedIds, userId, true), friends: s.friends.filter((f) => f.id !== userId) }));
    leaveCallWith(userId);
    showToast(t('appLayout.userBlocked'), 'info');
  };

  const unblockUser = async (userId: string) => {
    try {
      await calls.unblockUser({ userId });
    } catch {
      showToast(t('appLayout.unblockFail'), 'error');
      return;
    }
    store.update((s) => ({ ...s, blockedIds: withSet(s.blockedIds, userId, false) }));
    showToast(t('appLayout.userUnblocked'), 'info');
  };

  const addFriend = async (userId: string) => {
    try {
      await calls.sendFriendRequest({ userId });
      showToast(t('appLayout.friendRequestSent'), 'info');
    } catch (error) {
      showToast(error instanceof Error && error.message ? error.message : t('appLayout.friendRequestFail'), 'error');
    }
  };

  /**
   * The member's own status: shown at once, then confirmed by the service's answer; a refusal puts
   * the old status back. Choosing the current status sends nothing.
   */
  const selectStatus = async (me: User, status: StatusChoice, publish: (user: User) => void) => {
    const current = me.status || 'online';
    if (status === current) return;
    const apply = (next: string, custom?: string) => {
      const user: User = { ...me, status: next };
      if (custom && next !== 'offline') user.customStatus = custom;
      else delete user.customStatus;
      publish(user);
      store.update((s) => ({
        ...s,
        statuses: { ...s.statuses, [me.id]: user.customStatus ? { status: next, customStatus: user.customStatus } : { status: next } },
        onlineIds: withSet(s.onlineIds, me.id, next !== 'invisible'),
        users: s.users.map((u) => (u.id === me.id ? user : u)),
      }));
    };
    apply(status, me.customStatus);
    try {
      const answer = (await calls.updateStatus(me.customStatus ? { status, customStatus: me.customStatus } : { status })) as { status?: unknown; customStatus?: unknown } | null;
      const confirmed = typeof answer?.status === 'string' ? answer.status : status;
      apply(confirmed, typeof answer?.customStatus === 'string' ? answer.customStatus : undefined);
    } catch {
      apply(current, me.customStatus);
      showToast(t('apiErr.statusUpdate'), 'error');
    }
  };

  return { blockUser, unblockUser, addFriend, selectStatus };
}
