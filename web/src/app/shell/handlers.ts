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
   * The member's own status and custom status: shown at once, then confirmed by the service's
   * answer; a refusal puts the old ones back and answers false. Choosing a status from the list
   * clears the custom status (`custom` left out); nothing is sent when neither would change.
   */
  const selectStatus = async (me: User, status: StatusChoice, publish: (user: User) => void, custom?: string): Promise<boolean> => {
    const current = me.status || 'online';
    const wanted = custom?.trim() ?? '';
    if (status === current && wanted === (me.customStatus ?? '')) return true;
    const apply = (next: string, text?: string) => {
      const user: User = { ...me, status: next };
      if (text && next !== 'offline') user.customStatus = text;
      else delete user.customStatus;
      publish(user);
      store.update((s) => ({
        ...s,
        statuses: { ...s.statuses, [me.id]: user.customStatus ? { status: next, customStatus: user.customStatus } : { status: next } },
        onlineIds: withSet(s.onlineIds, me.id, next !== 'invisible'),
        users: s.users.map((u) => (u.id === me.id ? user : u)),
      }));
    };
    apply(status, wanted);
    try {
      const answer = (await calls.updateStatus(wanted ? { status, customStatus: wanted } : { status })) as { status?: unknown; customStatus?: unknown } | null;
      const confirmed = typeof answer?.status === 'string' ? answer.status : status;
      apply(confirmed, typeof answer?.customStatus === 'string' ? answer.customStatus : wanted);
      return true;
    } catch {
      apply(current, me.customStatus);
      showToast(t('apiErr.statusUpdate'), 'error');
      return false;
    }
  };

  return { blockUser, unblockUser, addFriend, selectStatus };
}
