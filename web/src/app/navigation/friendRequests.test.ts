import { beforeEach, expect, it, vi } from 'vitest';
import type { User } from '../../core/records/user';
import { initialShellState } from '../shell/state';
import { createStore } from '../shell/store';
import { createNavigation } from './navigation';

const me: User = { id: 'a', username: 'ann', nickname: 'ann', status: 'online', avatarColor: '#888', role: 'member' };

beforeEach(() => history.replaceState(null, '', '/s/club/c/c1'));

it('a friend request notification opens home with the friends dialog on its requests, the count seen', () => {
  const store = createStore({ ...initialShellState(me), friendRequestCount: 3 });
  store.update((s) => ({ ...s, nav: { ...s.nav, selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: true } }));
  const openFriendModal = vi.fn();
  const navigation = createNavigation({ store, currentUser: () => me, showToast: () => undefined, t: (k) => k, openFriendModal });
  expect(navigation.openNotificationTarget(`${location.origin}/?friends=requests`)).toBe(true);
  expect(openFriendModal).toHaveBeenCalledWith('requests');
  expect(store.get().friendRequestCount).toBe(0);
  expect(store.get().nav).toMatchObject({ selectedServerId: null, selectedChannelId: null, activeDmUserId: null, showFriends: false });
  expect(`${location.pathname}${location.search}`).toBe('/');
});
