import { beforeEach, describe, expect, it } from 'vitest';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { createNavigation, mobileScreenPath } from '../navigation/navigation';
import type { MobileScreen } from '../navigation/mobileHistory';
import { createMobileStack } from '../navigation/mobileStack';
import { initialShellState, serverOfChannel, type ShellState } from '../shell/state';
import { createStore } from '../shell/store';
import { createMobileActions } from './mobileActions';

const me = { id: 'me', username: 'ann', nickname: 'ann', status: 'online', avatarColor: '', role: '' } as User;
const server = {
  id: 's1', name: 'Club', username: 'club', categories: [{ id: 'c', name: 'All', channels: [
    { id: 'general', name: 'general', type: 'text' },
    { id: 'lounge', name: 'Lounge', type: 'voice' },
  ] }],
} as unknown as Server;

function phone() {
  const store = createStore<ShellState>({ ...initialShellState(me), servers: [server], loading: false });
  const stack = createMobileStack({
    pathOf: (screen) => mobileScreenPath(store.get(), screen),
    serverOfChannel: (id) => serverOfChannel(store.get().servers, id, null)?.id,
  });
  const navigation = createNavigation({ store, currentUser: () => me, showToast: () => undefined, t: (k) => k, mobile: { stack, active: () => true } });
  const actions = createMobileActions({ store, stack, navigation, closeDrawer: () => undefined });
  return { store, stack, actions };
}

beforeEach(() => history.replaceState(null, '', '/'));

describe('the phone’s back without entries of its own to go back to', () => {
  // Before the stack is written over the history (or after a foreign entry), back goes to the parent in place.
  it.each<[MobileScreen, MobileScreen, Partial<ShellState['nav']>]>([
    [{ name: 'channelChat', serverId: 's1', channelId: 'general' }, { name: 'serverChannels', serverId: 's1' }, { selectedServerId: 's1', selectedChannelId: null }],
    [{ name: 'voice', channelId: 'lounge' }, { name: 'serverChannels', serverId: 's1' }, { selectedServerId: 's1', selectedChannelId: null }],
    [{ name: 'dmChat', userId: 'u2' }, { name: 'home' }, { showFriends: true, activeDmUserId: null }],
    [{ name: 'profile' }, { name: 'home' }, { showFriends: true }],
  ])('%j goes to %j', (from, to, nav) => {
    const { store, stack, actions } = phone();
    stack.navigate(from, 'replace');
    actions.handleMobileChatBack();
    expect(stack.screen()).toEqual(to);
    expect(store.get().nav).toMatchObject(nav);
  });
});

describe('the phone’s tabs', () => {
  it('opens the selected server, else the first, on the servers tab; profile and chats on theirs', () => {
    const { store, stack, actions } = phone();
    stack.seed({ name: 'home' });
    actions.openMobileTab('servers');
    expect(stack.screen()).toEqual({ name: 'serverChannels', serverId: 's1' });
    expect(store.get().nav.selectedServerId).toBe('s1');
    expect(history.state).toMatchObject({ depth: 1, screen: { name: 'serverChannels', serverId: 's1' } });
    actions.openMobileTab('profile');
    expect(stack.screen()).toEqual({ name: 'profile' });
    expect(location.search).toBe('?mobile-screen=profile');
    actions.openMobileTab('dms');
    expect(stack.screen()).toEqual({ name: 'home' });
    expect(store.get().nav.showFriends).toBe(true);
    expect(location.pathname + location.search).toBe('/');
  });

  it('shows the servers list when the member has none', () => {
    const { store, stack, actions } = phone();
    store.update((s) => ({ ...s, servers: [] }));
    actions.openMobileTab('servers');
    expect(stack.screen()).toEqual({ name: 'servers' });
  });
});
