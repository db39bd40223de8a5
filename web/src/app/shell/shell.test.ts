import { describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/http/errors';
import { normaliseServer } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { createShellHandlers } from './handlers';
import { mergeCurrentUser, resolvePresence, statusesFromFriends } from './presence';
import { initialShellState } from './state';
import { createStore } from './store';
import { planSubscriptions, wantedSubscriptions, NO_SUBSCRIPTIONS } from './subscriptions';

const ME: User = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '#fff', role: 'user' };
const BOB: User = { ...ME, id: 'bob', username: 'bob' };

describe('presence', () => {
  it.each([
    ['the statuses map wins', { bob: { status: 'dnd' } }, 'idle', new Set(['bob']), { status: 'dnd' }],
    ['then the record\'s own status', {}, 'idle', new Set<string>(), { status: 'idle' }],
    ['then the online set', {}, undefined, new Set(['bob']), { status: 'online' }],
    ['else offline', {}, undefined, new Set<string>(), { status: 'offline' }],
  ] as const)('%s', (_name, statuses, status, online, expected) => {
    expect(resolvePresence('bob', status, undefined, online, statuses)).toEqual(expected);
  });

  it('a friend without status is online only with the flag; offline drops the custom status', () => {
    expect(statusesFromFriends([{ id: 'a', online: true }, { id: 'b' }, { id: 'c', status: 'offline', customStatus: 'gone' }])).toEqual({
      a: { status: 'online' }, b: { status: 'offline' }, c: { status: 'offline' },
    });
  });

  it('the own record is merged, and an equal one changes nothing', () => {
    const users = [ME, BOB];
    expect(mergeCurrentUser(users, { ...ME })).toBe(users);
    expect(mergeCurrentUser(users, { ...ME, status: 'idle' })[0]!.status).toBe('idle');
    expect(mergeCurrentUser([BOB], ME).map((u) => u.id)).toEqual(['bob', 'me']);
  });
});

describe('gateway subscriptions', () => {
  const club = normaliseServer({ id: 's1', isMember: true, channels: [{ id: 'c1', type: 'text' }, { id: 'v1', type: 'voice' }] });
  const hall = normaliseServer({ id: 's2', isMember: true, channels: [{ id: 'c2', type: 'text' }] });
  const peek = normaliseServer({ id: 's3', isMember: false, channels: [{ id: 'c3', type: 'text' }] });

  it('text channels of own servers, never of previews; the scope of the selection', () => {
    const wanted = wantedSubscriptions([club, hall, peek], 's1', 'v1');
    expect([...wanted.channels].sort()).toEqual(['c1', 'c2', 'v1']);
    expect(wanted.scope).toBe('server:s1');
  });

  it('switching servers unsubscribes the old scope before subscribing the new one', () => {
    const first = wantedSubscriptions([club, hall], 's1', 'c1');
    expect(planSubscriptions(NO_SUBSCRIPTIONS, first).map((o) => o.op)).toEqual(['subscribe', 'subscribe', 'subscribeScope']);
    const second = wantedSubscriptions([club, hall], 's2', 'c2');
    expect(planSubscriptions(first, second)).toEqual([
      { op: 'unsubscribeScope', scope: 'server:s1' },
      { op: 'subscribeScope', scope: 'server:s2' },
    ]);
    expect(planSubscriptions(second, wantedSubscriptions([club], null, null))).toEqual([
      { op: 'unsubscribeScope', scope: 'server:s2' },
      { op: 'unsubscribe', channelId: 'c2' },
    ]);
  });
});

describe('shell handlers', () => {
  function setup(calls: Record<string, (...args: never[]) => Promise<unknown>>) {
    const store = createStore({ ...initialShellState(ME), friends: [BOB] });
    const showToast = vi.fn();
    const leaveCallWith = vi.fn();
    const handlers = createShellHandlers({ store, showToast, t: (k) => k, leaveCallWith, calls: calls as never });
    return { store, showToast, leaveCallWith, handlers };
  }

  it.each([
    ['accepted', () => Promise.resolve(), true, 'appLayout.userBlocked'],
    ['refused by the service', () => Promise.reject(new ServiceError('nope', 403)), false, 'appLayout.blockFail'],
  ])('block %s', async (_name, answer, changed, toast) => {
    const { store, showToast, leaveCallWith, handlers } = setup({ blockUser: answer });
    await handlers.blockUser('bob');
    expect(store.get().blockedIds.has('bob')).toBe(changed);
    expect(store.get().friends.length).toBe(changed ? 0 : 1);
    expect(leaveCallWith).toHaveBeenCalledTimes(changed ? 1 : 0);
    expect(showToast).toHaveBeenCalledWith(toast, changed ? 'info' : 'error');
  });

  it('a refused unblock keeps the block', async () => {
    const { store, showToast, handlers } = setup({ unblockUser: () => Promise.reject(new ServiceError('x', 500)) });
    store.update((s) => ({ ...s, blockedIds: new Set(['bob']) }));
    await handlers.unblockUser('bob');
    expect(store.get().blockedIds.has('bob')).toBe(true);
    expect(showToast).toHaveBeenCalledWith('appLayout.unblockFail', 'error');
  });

  it('status: the same status sends nothing; a refusal puts the old one back', async () => {
    const updateStatus = vi.fn(() => Promise.reject(new Error('x')));
    const { handlers } = setup({ updateStatus });
    const published: string[] = [];
    await handlers.selectStatus(ME, 'online', (u) => published.push(u.status));
    expect(updateStatus).not.toHaveBeenCalled();
    await handlers.selectStatus(ME, 'idle', (u) => published.push(u.status));
    expect(published).toEqual(['idle', 'online']);
  });

  it('status: the service\'s answer is what stays', async () => {
    const { store, handlers } = setup({ updateStatus: () => Promise.resolve({ status: 'dnd', customStatus: '' }) });
    const published: string[] = [];
    await handlers.selectStatus(ME, 'idle', (u) => published.push(u.status));
    expect(published).toEqual(['idle', 'dnd']);
    expect(store.get().statuses.me).toEqual({ status: 'dnd' });
  });

  it('custom status: saved with the current status; choosing a status clears it; a refusal answers false and keeps the old one', async () => {
    const updateStatus = vi.fn((args: { status: string; customStatus?: string }) => Promise.resolve({ status: args.status, customStatus: args.customStatus ?? '' }));
    const { store, handlers } = setup({ updateStatus });
    const published: Array<string | undefined> = [];
    expect(await handlers.selectStatus(ME, 'online', (u) => published.push(u.customStatus), '  at lunch ')).toBe(true);
    expect(updateStatus).toHaveBeenLastCalledWith({ status: 'online', customStatus: 'at lunch' });
    expect(store.get().statuses.me).toEqual({ status: 'online', customStatus: 'at lunch' });
    await handlers.selectStatus({ ...ME, customStatus: 'at lunch' }, 'dnd', (u) => published.push(u.customStatus));
    expect(updateStatus).toHaveBeenLastCalledWith({ status: 'dnd' });
    expect(store.get().statuses.me).toEqual({ status: 'dnd' });

    const refused = setup({ updateStatus: () => Promise.reject(new Error('x')) });
    expect(await refused.handlers.selectStatus({ ...ME, customStatus: 'old' }, 'online', () => undefined, 'new')).toBe(false);
    expect(refused.store.get().statuses.me).toEqual({ status: 'online', customStatus: 'old' });
  });
});
