import { beforeEach, expect, it } from 'vitest';
import { normaliseServer } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { initialShellState, type ShellState } from '../shell/state';
import { createStore } from '../shell/store';
import { createNavigation } from './navigation';

const me: User = { id: 'a', username: 'ann', nickname: 'ann', status: 'online', avatarColor: '#888', role: 'member' };
const SERVER = normaliseServer({ id: 's1', name: 'Club', username: 'club', isMember: true, channels: [{ id: 'c1', name: 'general', type: 'text' }, { id: 'c2', name: 'random', type: 'text' }] });

beforeEach(() => history.replaceState(null, '', '/'));

function setup() {
  const store = createStore<ShellState>({ ...initialShellState(me), servers: [SERVER], loading: false });
  const opened: string[] = [];
  const navigation = createNavigation({
    store, currentUser: () => me, showToast: () => undefined, t: (k) => k,
    openDiscussionFromLink: (channelId, parentId) => {
      opened.push(`${channelId}/${parentId}`);
      store.update((s) => ({ ...s, discussion: { channelId, parentId, parent: null, messages: [], loading: true, error: '' } }));
    },
  });
  return { store, navigation, opened };
}

it.each([
  ['a channel and its discussion open the thread over the channel', '/?channel=c1&discussion=p1&message=k1', ['c1/p1'], 'c1'],
  ['a channel alone opens no thread', '/?channel=c1&message=m1', [], 'c1'],
  ['an unknown channel opens nothing', '/?channel=zz&discussion=p1', [], null],
])('%s', (_name, link, opened, channel) => {
  const r = setup();
  expect(r.navigation.openNotificationTarget(`${location.origin}${link}`)).toBe(true);
  expect(r.opened).toEqual(opened);
  expect(r.store.get().nav.selectedChannelId).toBe(channel);
  expect(location.search).toBe('');
});

it.each([
  ['selecting the same channel', (n: ReturnType<typeof setup>['navigation']) => n.selectChannel('c1')],
  ['selecting another channel', (n: ReturnType<typeof setup>['navigation']) => n.selectChannel('c2')],
  ['opening a conversation', (n: ReturnType<typeof setup>['navigation']) => n.openDm('b')],
  ['opening the friends view', (n: ReturnType<typeof setup>['navigation']) => n.openFriends()],
])('%s closes the open discussion', (_name, move) => {
  const r = setup();
  r.navigation.openNotificationTarget(`${location.origin}/?channel=c1&discussion=p1`);
  expect(r.store.get().discussion?.parentId).toBe('p1');
  move(r.navigation);
  expect(r.store.get().discussion).toBeNull();
});
