// The panel data of the selected server (recent activity, statistics, members, role tags), read
// whenever the selection changes and again, debounced, when the service says something changed.
// An answer that arrives after the member moved to another server belongs to the old one and is
// dropped, so a quick switch never shows one server's figures under another.

import { api, calls, runCall, type CallSpec } from '../core/api';
import { NO_ACTIVITY, type ActivityList, type RoleTag, type Server, type ServerMember, type ServerStats } from '../core/records/server';
import { activityOf, applyServerStats, mergeServerRefresh } from './serverState';

export const PANEL_REFRESH_DELAY_MS = 350;

export interface ServerPanelState {
  servers: Server[];
  /** Read only: the panel follows the selection. */
  nav: { readonly selectedServerId: string | null };
  serverStats: Readonly<Record<string, unknown>>;
  serverActivity: ActivityList;
  serverMembers: Readonly<Record<string, ServerMember[]>>;
  roleTags: ReadonlyMap<string, RoleTag>;
}

export interface PanelStore<S> {
  get(): S;
  update(change: (current: S) => S): void;
}

export interface PanelCalls {
  /** Fails when the list could not be read: an empty answer would read as "no activity yet". */
  activity(serverId: string): Promise<unknown[]>;
  /** Fails when the statistics could not be read: a made-up record of zeros would wipe the counters. */
  stats(serverId: string): Promise<ServerStats>;
  members(serverId: string): Promise<ServerMember[]>;
  roleTags(serverId: string): Promise<Map<string, RoleTag>>;
  servers(): Promise<Server[]>;
}

const strictStats: CallSpec<{ id: string }, ServerStats> = { ...calls.serverStats, failure: { kind: 'english', text: 'server statistics answered ' } };
const strictActivity: CallSpec<{ id: string }, unknown[]> = { ...calls.serverActivity, failure: { kind: 'english', text: 'server activity answered ' } };

export const panelCalls: PanelCalls = {
  activity: (id) => runCall(strictActivity, { id }),
  stats: (id) => runCall(strictStats, { id }),
  members: (id) => api.serverMembers({ id }),
  roleTags: (id) => api.roleTags({ id }),
  servers: () => api.listServers(),
};

const NO_TAGS: ReadonlyMap<string, RoleTag> = new Map();

export function createServerPanel<S extends ServerPanelState>({ store, calls: io = panelCalls, delayMs = PANEL_REFRESH_DELAY_MS }: { store: PanelStore<S>; calls?: PanelCalls; delayMs?: number }) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;
  const selected = (serverId: string) => !disposed && store.get().nav.selectedServerId === serverId;

  /** A refresh that fails leaves a list already shown as it is; a first load that fails says so. */
  const readActivity = (serverId: string, refresh = false) =>
    io.activity(serverId)
      .then((raw): ActivityList => ({ serverId, status: 'loaded', entries: activityOf(Array.isArray(raw) ? raw : []) }))
      .catch((): ActivityList => ({ serverId, status: 'failed', entries: [] }))
      .then((list) => {
        if (!selected(serverId)) return;
        store.update((s) => (refresh && list.status === 'failed' && s.serverActivity.serverId === serverId && s.serverActivity.status === 'loaded' ? s : { ...s, serverActivity: list }));
      });

  const readStats = (serverId: string) =>
    io.stats(serverId).then((stats) => {
      if (disposed) return;
      // The figures belong to their own server whichever is open; the panel shows them only for the open one.
      store.update((s) => ({
        ...s,
        servers: applyServerStats(s.servers, serverId, stats),
        ...(s.nav.selectedServerId === serverId ? { serverStats: stats as unknown as Record<string, unknown> } : {}),
      }));
    }, () => undefined);

  const readMembers = (serverId: string) =>
    io.members(serverId).then((list) => list, () => [] as ServerMember[]).then((members) => {
      if (!disposed) store.update((s) => ({ ...s, serverMembers: { ...s.serverMembers, [serverId]: members } }));
    });

  const refreshRoleTags = (serverId: string) =>
    io.roleTags(serverId).then((tags) => tags, () => new Map<string, RoleTag>()).then((tags) => {
      if (selected(serverId)) store.update((s) => ({ ...s, roleTags: tags }));
    });

  /** The selection changed: the new server's panel is read, or the panel is emptied without one. */
  const load = (serverId: string | null): Promise<unknown> => {
    if (!serverId) {
      store.update((s) => ({ ...s, serverActivity: NO_ACTIVITY, serverStats: {}, roleTags: NO_TAGS }));
      return Promise.resolve();
    }
    // What the previous server showed must not stand under this one while its own answers travel.
    store.update((s) => ({ ...s, serverActivity: { serverId, status: 'loading', entries: [] }, serverStats: {}, roleTags: NO_TAGS }));
    // Each read settles on its own; one that fails never rejects the whole load.
    return Promise.allSettled([readActivity(serverId), readStats(serverId), readMembers(serverId), refreshRoleTags(serverId)]);
  };

  const refreshNow = async (serverId: string | null) => {
    try {
      const answer = await io.servers();
      if (disposed) return;
      store.update((s) => {
        const servers = mergeServerRefresh(s.servers, answer);
        return servers === s.servers ? s : { ...s, servers };
      });
    } catch {
      // The next change or reconnect reads it again.
    }
    if (serverId && selected(serverId)) await Promise.all([readStats(serverId), readActivity(serverId, true)]);
  };

  /** Reads the open server's activity again, e.g. after a failed load. */
  const retryActivity = (serverId: string) => {
    if (!selected(serverId)) return Promise.resolve();
    store.update((s) => ({ ...s, serverActivity: { serverId, status: 'loading', entries: [] } }));
    return readActivity(serverId);
  };

  /** Reads the list again 350 ms after the last call; the open server's figures and activity with it. */
  const scheduleServerPanelRefresh = (serverId: string | null = store.get().nav.selectedServerId) => {
    if (disposed) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void refreshNow(serverId);
    }, delayMs);
  };

  const dispose = () => {
    disposed = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return { load, retryActivity, scheduleServerPanelRefresh, refreshRoleTags, dispose };
}

export type ServerPanel = ReturnType<typeof createServerPanel>;
