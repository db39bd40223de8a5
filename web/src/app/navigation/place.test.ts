import { describe, expect, it } from 'vitest';
import { normaliseServer } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { EMPTY_NAV, initialShellState, type NavState } from '../shell/state';
import { createStore } from '../shell/store';
import { createNavigation } from './navigation';
import { columnOf, placeOf } from './place';

const club = normaliseServer({ id: 's1', name: 'Club', channels: [{ id: 'c1', name: 'general', type: 'text' }] });
const preview = normaliseServer({ id: 'p1', name: 'Open', channels: [{ id: 'c9', name: 'hello', type: 'text' }] }, { preview: true });
const at = (change: Partial<NavState>) => ({ ...EMPTY_NAV, ...change });

describe('the place every region shows', () => {
  it.each([
    ['nothing selected is home', at({}), 'home', 'home'],
    ['the friends view is home even with a server still selected', at({ showFriends: true, selectedServerId: 's1', showChannelSidebar: true }), 'home', 'home'],
    ['an open conversation wins over a selected server', at({ activeDmUserId: 'u2', selectedServerId: 's1', showChannelSidebar: true }), 'dm', 'home'],
    ['a server with its channel list open', at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: true }), 'server', 'channels'],
    // Pressing the selected server again closes the list: the column empties, it never shows home.
    ['a server with its channel list closed', at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: false }), 'server', 'closed'],
    ['a server that is no longer loaded is home, in every region', at({ selectedServerId: 'gone', showChannelSidebar: true }), 'home', 'home'],
    ['a previewed server', at({ selectedServerId: 'p1', previewServer: preview, selectedChannelId: 'c9', showChannelSidebar: true }), 'server', 'channels'],
  ] as const)('%s', (_name, nav, kind, column) => {
    const place = placeOf(nav, [club]);
    expect(place.kind).toBe(kind);
    expect(columnOf(place)).toBe(column);
  });

  it('names the selected channel only when the server has it', () => {
    const place = placeOf(at({ selectedServerId: 's1', selectedChannelId: 'c1', showChannelSidebar: true }), [club]);
    expect(place.kind === 'server' ? place.channel?.name : null).toBe('general');
    const stale = placeOf(at({ selectedServerId: 's1', selectedChannelId: 'c404', showChannelSidebar: true }), [club]);
    expect(stale.kind === 'server' ? stale.channel : 'not a server').toBeNull();
  });
});

describe('moves keep the column on the place shown', () => {
  const me: User = { id: 'me', username: 'me', nickname: '', status: 'online', avatarColor: '#fff', role: 'user' };
  const setup = () => {
    const store = createStore({ ...initialShellState(me), servers: [club] });
    const navigation = createNavigation({ store, currentUser: () => me, showToast: () => undefined, t: (k) => k });
    const column = () => columnOf(placeOf(store.get().nav, store.get().servers));
    return { store, navigation, column };
  };

  it('the open server pressed again closes its list, and once more opens it', () => {
    const { navigation, column } = setup();
    navigation.selectServer('s1');
    expect(column()).toBe('channels');
    navigation.selectServer('s1');
    expect(column()).toBe('closed');
    navigation.selectServer('s1');
    expect(column()).toBe('channels');
  });

  it.each([
    ['with its list closed', (n: ReturnType<typeof createNavigation>) => { n.selectServer('s1'); n.selectServer('s1'); }],
    ['from a conversation', (n: ReturnType<typeof createNavigation>) => n.openDm('u2')],
    ['from home', (n: ReturnType<typeof createNavigation>) => n.openFriends()],
  ])('choosing a channel %s shows the server with its list', (_name, before) => {
    const { store, navigation, column } = setup();
    before(navigation);
    navigation.selectChannel('c1');
    expect(placeOf(store.get().nav, store.get().servers).kind).toBe('server');
    expect(column()).toBe('channels');
  });
});
