// Read marks of the visible channel while its messages stream in: one request at once, and the
// messages that come while it is on its way are covered by one more, not one each.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../core/records/user';
import { initialShellState, type ShellState } from '../shell/state';
import { createStore } from '../shell/store';
import { createGatewayEventRegistry, READ_MARK_SPACING_MS } from './createRegistry';

const markChannelRead = vi.fn<(args: { channelId: string }) => Promise<unknown>>();
vi.mock('../shell/shellCalls', () => ({
  shellApi: { markChannelRead: (args: { channelId: string }) => markChannelRead(args), voiceState: () => new Promise(() => undefined), channelUnreads: () => new Promise(() => undefined) },
}));
vi.mock('../../core/activity', () => ({ isAppActive: () => true, subscribeAppActive: () => () => undefined, closeNotificationsByTag: () => undefined }));

const me: User = { id: 'me', username: 'me' } as User;

describe('read marks of the visible channel', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    markChannelRead.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it('sends one at once and one more after it for all that came meanwhile', async () => {
    let deliver: (message: unknown) => void = () => undefined;
    const socket = {
      onEvent: () => () => undefined,
      onMessage: (handler: (message: unknown) => void) => {
        deliver = handler;
        return () => undefined;
      },
      onStatus: () => () => undefined,
      onReconnect: () => () => undefined,
      destroy: () => undefined,
    };
    const store = createStore<ShellState>(initialShellState(me));
    const noop = () => undefined;
    const dispose = createGatewayEventRegistry(socket, {
      store,
      context: () => ({ currentUser: me, visibleChannelId: 'c1', visibleDmUserId: null, mutedChannelIds: new Set(), mutedServerIds: new Set(), mutedDMUserIds: new Set(), t: (key: string) => key }),
      showToast: noop, notify: async () => 'shown' as const, confirm: () => false, navigate: noop, onUserUpdate: noop, leaveCall: noop, playJoinCue: noop,
      refreshServerPanel: noop, refreshRoleTags: noop, onResync: noop,
    } as Parameters<typeof createGatewayEventRegistry>[1]);
    let answer: () => void = () => undefined;
    markChannelRead.mockImplementation(() => new Promise((resolve) => { answer = () => resolve({}); }));
    const message = (n: number) => ({ id: `m${n}`, channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: `live ${n}`, timestamp: new Date(1_000 + n).toISOString() });

    deliver(message(1));
    expect(markChannelRead).toHaveBeenCalledTimes(1);
    for (let n = 2; n <= 30; n++) deliver(message(n));
    expect(markChannelRead).toHaveBeenCalledTimes(1);
    answer();
    await vi.advanceTimersByTimeAsync(READ_MARK_SPACING_MS);
    expect(markChannelRead).toHaveBeenCalledTimes(2);
    answer();
    // Nothing came after the second: no third.
    await vi.advanceTimersByTimeAsync(READ_MARK_SPACING_MS * 4);
    expect(markChannelRead).toHaveBeenCalledTimes(2);
    expect(store.get().channelMessages.c1).toHaveLength(30);
    dispose();
  });
});

describe('a refused pin change in a conversation', () => {
  it('reads that conversation\'s pins again', () => {
    const handlers = new Map<string, (event: unknown) => void>();
    const socket = {
      onEvent: (type: string, handler: (event: never) => void) => {
        handlers.set(type, handler as (event: unknown) => void);
        return () => undefined;
      },
      onMessage: () => () => undefined,
      onStatus: () => () => undefined,
      onReconnect: () => () => undefined,
      destroy: () => undefined,
    };
    const rereadDmPins = vi.fn();
    const noop = () => undefined;
    const dispose = createGatewayEventRegistry(socket, {
      store: createStore<ShellState>(initialShellState(me)),
      context: () => ({ currentUser: me, visibleChannelId: null, visibleDmUserId: 'bob', mutedChannelIds: new Set(), mutedServerIds: new Set(), mutedDMUserIds: new Set(), t: (key: string) => key }),
      showToast: noop, notify: async () => 'shown' as const, confirm: () => false, navigate: noop, onUserUpdate: noop, leaveCall: noop, playJoinCue: noop,
      refreshServerPanel: noop, refreshRoleTags: noop, onResync: noop, rereadDmPins,
    } as Parameters<typeof createGatewayEventRegistry>[1]);
    handlers.get('dm_action_failed')?.({ type: 'dm_action_failed', action: 'pinned', messageId: 'm1', participants: ['me', 'bob'] });
    expect(rereadDmPins).toHaveBeenCalledWith('bob');
    dispose();
  });
});
