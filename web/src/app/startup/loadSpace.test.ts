import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestNetworkError, RequestTimeoutError, ServiceError } from '../../core/http/errors';
import { normaliseServer } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { initialShellState } from '../shell/state';
import { applySpace } from './applySpace';
import { loadErrorKey, loadSpace, OPTIONAL_SOURCES, partialFailureText, SourceTimeoutError, type Sources } from './loadSpace';

const ME: User = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '#fff', role: 'user' };
const SERVER = normaliseServer({ id: 's1', name: 'Club', isMember: true, channels: [{ id: 'c1', type: 'text', unreadCount: 3 }, { id: 'c2', type: 'text' }] });
const never = <T,>() => new Promise<T>(() => undefined);

function sources(over: Partial<Sources> = {}): Sources {
  return {
    users: async () => [ME, { ...ME, id: 'bob', status: 'dnd' }],
    friends: async () => [{ ...ME, id: 'bob', status: '' }],
    friendRequests: async () => [{ id: 'r1' } as never, { id: 'r2' } as never],
    online: async () => ['bob', { id: 'ann' }],
    channelUnreads: async () => ({ c2: 9 }),
    dmUnreads: async () => ({ bob: 1 }),
    dmConversations: async () => ({ conversations: [], hasMore: true, nextBefore: 'x' }),
    blocked: async () => [{ id: 'troll' }],
    voiceState: async () => ({ v1: [{ userId: 'bob' }] }),
    servers: async () => [SERVER],
    ...over,
  };
}

const t = (key: string, values?: Record<string, unknown>) => (key === 'appLayout.and' ? ' and ' : values ? `${key}(${String(values.list)})` : key.replace('appLayout.lbl', ''));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('start-up load', () => {
  it('every source but servers timing out: the space opens and all nine are named', async () => {
    const all = Object.fromEntries(OPTIONAL_SOURCES.map((k) => [k, never])) as unknown as Partial<Sources>;
    const done = loadSpace(sources(all));
    await vi.advanceTimersByTimeAsync(12_000);
    const load = await done;
    expect(load.failed).toEqual([...OPTIONAL_SOURCES]);
    expect(partialFailureText(load.failed, t)).toBe(
      'appLayout.loadFailedPartial(Users, Friends, FriendRequests, Online, ChannelUnreads, DmUnreads, DmConversations, Blocked and VoiceState)',
    );
    expect(Object.keys(load.loaded)).toEqual(['servers']);
  });

  it('a source settling just before its limit counts; one settling after does not', async () => {
    const late = (ms: number) => () => new Promise<never[]>((resolve) => setTimeout(() => resolve([]), ms));
    const done = loadSpace(sources({ friends: late(11_999), blocked: late(12_001) }));
    await vi.advanceTimersByTimeAsync(12_001);
    expect((await done).failed).toEqual(['blocked']);
  });

  it('servers answering after 12.5 s fail the load with a time-out that reads as a slow server', async () => {
    const done = loadSpace(sources({ servers: () => new Promise((r) => setTimeout(() => r([SERVER]), 12_500)) })).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(12_500);
    const error = await done;
    expect(error).toBeInstanceOf(SourceTimeoutError);
    expect((error as Error).message).toBe('servers initial data timeout');
    expect(loadErrorKey(error)).toBe('appLayout.serverSlow');
  });

  it.each([
    [new ServiceError('x', 401), 'appLayout.sessionExpired'],
    [new ServiceError('x', 403), 'appLayout.sessionExpired'],
    [new ServiceError('Could not load servers (500)', 500), 'appLayout.loadFailed'],
    [new RequestTimeoutError(10_000), 'appLayout.serverSlow'],
    [new RequestNetworkError(), 'appLayout.serverUnreachable'],
    [new Error('session timeout network 401'), 'appLayout.loadFailed'],
  ])('%s shows %s', (error, key) => {
    expect(loadErrorKey(error)).toBe(key);
  });

  it('one failure is named alone, two with "and"', () => {
    expect(partialFailureText(['friends'], t)).toBe('appLayout.loadFailedPartial(Friends)');
    expect(partialFailureText(['friends', 'online'], t)).toBe('appLayout.loadFailedPartial(Friends and Online)');
  });

  it('applies what arrived: statuses, counts, unreads from the servers, a joined server appended', async () => {
    const load = await loadSpace(sources());
    const joined = normaliseServer({ id: 's9', name: 'New', isMember: true });
    const state = applySpace(initialShellState(ME), load, ME, joined);
    expect(state.servers.map((s) => s.id)).toEqual(['s1', 's9']);
    expect(state.channelUnreads).toEqual({ c1: 3 });
    expect(state.statuses.bob).toEqual({ status: 'offline' });
    expect([...state.onlineIds]).toEqual(['bob', 'ann']);
    expect([state.friendRequestCount, state.dmUnreads, state.conversationsHasMore, [...state.blockedIds], state.voiceInitialized]).toEqual([2, { bob: 1 }, true, ['troll'], true]);
  });
});
