import { beforeEach, expect, it, vi } from 'vitest';
import type { User } from '../../core/records/user';
import { initialShellState } from '../shell/state';
import { createStore } from '../shell/store';

const calls = vi.hoisted(() => ({ state: {} as unknown }));
vi.mock('../../calls/voice/voiceCalls', () => ({ fetchDmCallState: async () => calls.state }));

const { createNavigation } = await import('./navigation');

const me: User = { id: 'a', username: 'ann', nickname: 'ann', status: 'online', avatarColor: '#888', role: 'member' };
const RINGING = { channelId: 'dm:a|b', callerId: 'b', callerUsername: 'Bob' };

beforeEach(() => history.replaceState(null, '', '/'));

it.each([
  ['the link\'s call still rings: it is offered', { incomingCall: RINGING }, 'dm:a|b', RINGING],
  ['another call rings: nothing', { incomingCall: { ...RINGING, channelId: 'dm:a|c', callerId: 'c' } }, 'dm:a|b', null],
  ['the call is over: nothing', {}, 'dm:a|b', null],
])('a ?call= link: %s', async (_, state, channelId, offered) => {
  calls.state = state;
  const store = createStore(initialShellState(me));
  const navigation = createNavigation({ store, currentUser: () => me, showToast: () => undefined, t: (k) => k });
  expect(navigation.openNotificationTarget(`${location.origin}/?call=${encodeURIComponent(channelId)}`)).toBe(true);
  // The service's answer has come once the next task runs.
  await new Promise((resolve) => setTimeout(resolve, 10));
  expect(store.get().incomingCall).toEqual(offered);
  expect(location.search).toBe('');
});
