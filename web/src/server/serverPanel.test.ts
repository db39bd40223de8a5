import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultServerStats, NO_ACTIVITY, normaliseServer, type RoleTag, type Server, type ServerStats } from '../core/records/server';
import { createServerPanel, type PanelCalls, type ServerPanelState } from './serverPanel';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function storeOf(servers: Server[], selected: string | null) {
  let state: ServerPanelState = { servers, nav: { selectedServerId: selected }, serverStats: {}, serverActivity: NO_ACTIVITY, serverMembers: {}, roleTags: new Map() };
  return {
    get: () => state,
    update: (change: (s: ServerPanelState) => ServerPanelState) => {
      state = change(state);
    },
    select(id: string | null) {
      state = { ...state, nav: { selectedServerId: id } };
    },
  };
}

const stats = (memberCount: number): ServerStats => ({ ...defaultServerStats(), memberCount, onlineCount: memberCount, messagesWeek: memberCount * 10 });
const a = normaliseServer({ id: 'a', memberCount: 3, onlineCount: 2, channels: [] });
const b = normaliseServer({ id: 'b', memberCount: 5, onlineCount: 4, channels: [] });

/** Calls whose answers the test hands out one by one, per server. */
function heldCalls() {
  const pending = new Map<string, Array<ReturnType<typeof deferred<unknown>>>>();
  const hold = <T>(key: string) => {
    const d = deferred<unknown>();
    pending.set(key, [...(pending.get(key) ?? []), d]);
    return d.promise as Promise<T>;
  };
  const calls: PanelCalls = {
    activity: (id) => hold<unknown[]>(`activity:${id}`),
    stats: (id) => hold<ServerStats>(`stats:${id}`),
    members: (id) => hold(`members:${id}`),
    roleTags: (id) => hold<Map<string, RoleTag>>(`tags:${id}`),
    servers: () => hold<Server[]>('servers'),
  };
  const next = (key: string) => {
    const list = pending.get(key) ?? [];
    const d = list.shift();
    if (!d) throw new Error(`nothing pending for ${key}`);
    return d;
  };
  return { calls, next };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the selected server’s panel', () => {
  afterEach(() => vi.useRealTimers());

  it('answers for a server that is no longer selected are dropped: switching A → B never shows A under B', async () => {
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const panel = createServerPanel({ store, calls });
    void panel.load('a');
    store.select('b');
    void panel.load('b');
    next('activity:b').resolve([{ userId: 'bob', username: 'bob', messageCount: 2 }]);
    next('stats:b').resolve(stats(5));
    next('tags:b').resolve(new Map([['bob', { name: 'Mod', color: '#f00' }]]));
    await settle();
    // A's answers come last, slower than B's.
    next('activity:a').resolve([{ userId: 'ann', username: 'ann', messageCount: 9 }]);
    next('stats:a').resolve(stats(3));
    next('tags:a').resolve(new Map([['ann', { name: 'Owner', color: '#0f0' }]]));
    await settle();
    const s = store.get();
    expect(s.serverActivity).toMatchObject({ serverId: 'b', status: 'loaded' });
    expect(s.serverActivity.entries.map((e) => e.userId)).toEqual(['bob']);
    expect(s.serverStats).toMatchObject({ memberCount: 5, messagesWeek: 50 });
    expect([...s.roleTags.keys()]).toEqual(['bob']);
    // A's own record still takes A's figures: they are true of A.
    expect(s.servers.find((x) => x.id === 'a')).toMatchObject({ memberCount: 3, messagesWeek: 30 });
  });

  it('a failed statistics read applies nothing: the counters stay as they were', async () => {
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const panel = createServerPanel({ store, calls });
    void panel.load('a');
    next('stats:a').reject(new Error('server statistics answered 500'));
    next('activity:a').reject(new Error('down'));
    next('members:a').reject(new Error('down'));
    next('tags:a').reject(new Error('down'));
    await settle();
    const s = store.get();
    expect(s.servers.find((x) => x.id === 'a')).toMatchObject({ memberCount: 3, onlineCount: 2 });
    expect(s.serverStats).toEqual({});
    // A list that could not be read says so; it is not "no activity yet".
    expect(s.serverActivity).toEqual({ serverId: 'a', status: 'failed', entries: [] });
    expect(s.serverMembers).toEqual({ a: [] });
    expect(s.roleTags.size).toBe(0);
  });

  it('without a selected server the panel is emptied; the last one’s figures do not linger while the next one loads', async () => {
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const panel = createServerPanel({ store, calls });
    void panel.load('a');
    next('stats:a').resolve(stats(3));
    next('activity:a').resolve([{ userId: 'ann' }]);
    await settle();
    store.select('b');
    void panel.load('b');
    expect(store.get().serverStats).toEqual({});
    expect(store.get().serverActivity).toEqual({ serverId: 'b', status: 'loading', entries: [] });
    store.select(null);
    void panel.load(null);
    expect(store.get().serverStats).toEqual({});
    expect(store.get().roleTags.size).toBe(0);
  });

  it('a refresh waits 350 ms after the last call, takes held servers’ counts from the list and re-reads the open server only while it is open', async () => {
    vi.useFakeTimers();
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const list = vi.spyOn(calls, 'servers');
    const panel = createServerPanel({ store, calls });
    panel.scheduleServerPanelRefresh();
    await vi.advanceTimersByTimeAsync(300);
    panel.scheduleServerPanelRefresh();
    await vi.advanceTimersByTimeAsync(300);
    expect(list).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60);
    expect(list).toHaveBeenCalledTimes(1);
    store.select('b');
    next('servers').resolve([normaliseServer({ id: 'a', memberCount: 8, unreadCount: 4, channels: [] })]);
    await vi.advanceTimersByTimeAsync(0);
    const s = store.get();
    expect(s.servers.map((x) => [x.id, x.memberCount, x.unreadCount])).toEqual([['a', 8, 4], ['b', 5, 0]]);
    // A was the server asked about, but B is open now: A's panel is not read again.
    expect(() => next('stats:a')).toThrow(/nothing pending/);
    panel.dispose();
  });

  it('a refresh of the open server re-reads its statistics and activity; a failed list is ignored', async () => {
    vi.useFakeTimers();
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const panel = createServerPanel({ store, calls, delayMs: 10 });
    panel.scheduleServerPanelRefresh('a');
    await vi.advanceTimersByTimeAsync(10);
    next('servers').reject(new Error('offline'));
    await vi.advanceTimersByTimeAsync(0);
    next('stats:a').resolve(stats(6));
    next('activity:a').resolve([{ userId: 'ann', messageCount: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get().serverStats).toMatchObject({ memberCount: 6 });
    expect(store.get().servers[0]).toMatchObject({ memberCount: 6 });
    expect(store.get().serverActivity.entries).toHaveLength(1);
    // A refresh that fails keeps the list that is shown.
    panel.scheduleServerPanelRefresh('a');
    await vi.advanceTimersByTimeAsync(10);
    next('servers').reject(new Error('offline'));
    await vi.advanceTimersByTimeAsync(0);
    next('stats:a').reject(new Error('offline'));
    next('activity:a').reject(new Error('offline'));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get().serverActivity).toMatchObject({ serverId: 'a', status: 'loaded' });
  });

  it('a failed load never rejects, and Retry reads the list again', async () => {
    const store = storeOf([a, b], 'a');
    const { calls, next } = heldCalls();
    const panel = createServerPanel({ store, calls });
    const loading = panel.load('a');
    for (const key of ['activity:a', 'stats:a', 'members:a', 'tags:a']) next(key).reject(new Error('down'));
    await expect(loading).resolves.toBeDefined();
    expect(store.get().serverActivity.status).toBe('failed');
    const again = panel.retryActivity('a');
    expect(store.get().serverActivity.status).toBe('loading');
    next('activity:a').resolve([{ userId: 'ann', username: 'ann', messageCount: 4 }]);
    await again;
    expect(store.get().serverActivity).toMatchObject({ serverId: 'a', status: 'loaded', entries: [{ userId: 'ann', messages: 4 }] });
  });
});

describe('the statistics read', () => {
  it('rejects on a failed answer where the catalogue’s own call would make up zeros', async () => {
    const { panelCalls } = await import('./serverPanel');
    const { api } = await import('../core/api');
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ error: 'boom' }), { status: 500 })));
    await expect(panelCalls.stats('a')).rejects.toThrow();
    await expect(api.serverStats({ id: 'a' })).resolves.toMatchObject({ memberCount: 0 });
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ memberCount: 4, onlineCount: 1 }), { status: 200 })));
    await expect(panelCalls.stats('a')).resolves.toMatchObject({ memberCount: 4, onlineCount: 1, voiceCount: 0 });
  });
});
