// Binds the chat socket's events to the shell's store: every event goes through its pure handler,
// then the registry carries out the effects the handler asked for (requests, notifications,
// timers). Disposal removes every handler, listener and timer and destroys the socket.

import { api } from '../../core/api';
import { closeNotifications, isAppActive, subscribeAppActive } from '../../core/activity';
import type { User } from '../../core/records/user';
import { mergeStatuses, statusesFromFriends, statusesFromUsers } from '../shell/presence';
import { shellApi } from '../shell/shellCalls';
import { rereadUnreads } from '../shell/unreadSnapshots';
import { occupancyOf } from '../startup/applySpace';
import type { ShellState, SocketStatus } from '../shell/state';
import type { Store } from '../shell/store';
import { dmReadConfirmed } from '../../conversations/events';
import { applyServerStats } from '../../server/serverState';
import { DiscussionEventBinding, EVENT_HANDLERS, onLiveMessage } from './handlers';
import type { Effect, Envelope, EventContext, NotificationRequest, NotifyOutcome, Outcome } from './types';
import { isObject } from '../../core/records/fields';

export const VOICE_REFRESH_INTERVAL_MS = 15_000;
export const VOICE_REFRESH_DELAY_MS = 250;
export const UNREAD_DEBOUNCE_MS = 250;
export const LONG_OUTAGE_MS = 15_000;

/** What the registry needs of the chat socket. */
export interface ChatSocket {
  onEvent(type: string, handler: (event: never) => void): () => void;
  onMessage(handler: (message: unknown) => void): () => void;
  onStatus(handler: (status: SocketStatus) => void): () => void;
  onReconnect(handler: (info: { downtimeMs: number; mode: 'fresh' | 'resumed' }) => void): () => void;
  destroy(): void;
}

export interface RegistryOptions {
  store: Store<ShellState>;
  /** The latest values the handlers decide on (visible chat, mutes, the signed-in user). */
  context: () => Omit<EventContext, 'now' | 'appActive'>;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  /** Shows the notification, or its fallback toast when nothing was shown, and answers which. */
  notify: (request: NotificationRequest, fallbackToast?: string) => Promise<NotifyOutcome>;
  confirm: (text: string) => boolean;
  navigate: (path: string) => void;
  onUserUpdate: (change: { status: string; customStatus?: string }) => void;
  leaveCall: () => void;
  playJoinCue: () => void;
  refreshServerPanel: () => void;
  refreshRoleTags: (serverId: string) => void;
  /** Reads a conversation's pins again after the service refused a pin change shown at once. */
  rereadDmPins?: (otherUserId: string) => void;
  /** Called after a reconnect with whether the outage calls for a full resynchronisation. */
  onResync: (full: boolean) => void;
}

/** The least time between two read marks of one channel sent for live messages. */
export const READ_MARK_SPACING_MS = 500;

export function createGatewayEventRegistry(socket: ChatSocket, options: RegistryOptions): () => void {
  const { store } = options;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const disposers: Array<() => void> = [];
  let unreadTimer: ReturnType<typeof setTimeout> | null = null;
  let voiceTimer: ReturnType<typeof setTimeout> | null = null;
  let voiceStarted = -Infinity;
  let disposed = false;

  const context = (): EventContext => ({ ...options.context(), appActive: isAppActive(), now: new Date().toISOString() });

  const scheduleUnreadRefresh = () => {
    if (unreadTimer !== null) return;
    unreadTimer = setTimeout(() => {
      unreadTimer = null;
      void rereadUnreads(store, 'channelUnreads', () => shellApi.channelUnreads());
    }, UNREAD_DEBOUNCE_MS);
  };

  // A read mark covers everything in the channel up to when the service takes it, so a busy
  // visible channel needs no request per message: one goes at once, and what arrives while it is
  // on its way or within READ_MARK_SPACING_MS of it is covered by one more after that.
  const reads = new Map<string, { again: boolean }>();
  const markChannelRead = (channelId: string) => {
    const entry = reads.get(channelId);
    if (entry) {
      entry.again = true;
      return;
    }
    const mark = { again: false };
    reads.set(channelId, mark);
    shellApi.markChannelRead({ channelId }).then(
      // Usually the channel has no count left to clear: then the state stays as it is, and nothing re-renders.
      () => store.update((s) => { if (!(channelId in s.channelUnreads)) return s; const next = { ...s.channelUnreads }; delete next[channelId]; return { ...s, channelUnreads: next }; }),
      scheduleUnreadRefresh,
    ).finally(() => {
      if (disposed) return;
      timers.set(`read:${channelId}`, setTimeout(() => {
        timers.delete(`read:${channelId}`);
        reads.delete(channelId);
        if (mark.again && !disposed) markChannelRead(channelId);
      }, READ_MARK_SPACING_MS));
    });
  };

  const refreshVoiceState = (delay = VOICE_REFRESH_DELAY_MS, force = false) => {
    if (disposed) return;
    if (!force && Date.now() - voiceStarted < VOICE_REFRESH_INTERVAL_MS) return;
    if (voiceTimer !== null) {
      if (!force) return;
      clearTimeout(voiceTimer);
    }
    voiceTimer = setTimeout(() => {
      voiceTimer = null;
      voiceStarted = Date.now();
      shellApi.voiceState().then(
        (raw) => store.update((s) => ({ ...s, voiceOccupancy: occupancyOf(raw), voiceInitialized: true })),
        () => undefined,
      );
    }, delay);
  };

  const rereadFriends = () =>
    api.friends().then((friends: User[]) => store.update((s) => ({ ...s, friends, statuses: mergeStatuses(s.statuses, statusesFromFriends(friends)) })), () => undefined);
  const rereadUsers = () =>
    api.listUsers().then((users: User[]) => store.update((s) => ({ ...s, users, statuses: mergeStatuses(s.statuses, statusesFromUsers(users)) })), () => undefined);

  const rereadServer = async (serverId: string) => {
    try {
      const server = await api.server({ id: serverId });
      store.update((s) => {
        if (!server) {
          const selected = s.nav.selectedServerId === serverId;
          return {
            ...s,
            servers: s.servers.filter((x) => x.id !== serverId),
            nav: selected ? { ...s.nav, selectedServerId: null, selectedChannelId: null, showChannelSidebar: false } : s.nav,
          };
        }
        const old = s.servers.find((x) => x.id === serverId);
        const merged = old ? { ...server, memberCount: server.memberCount || old.memberCount, onlineCount: server.onlineCount || old.onlineCount, voiceCount: server.voiceCount || old.voiceCount } : server;
        return { ...s, servers: old ? s.servers.map((x) => (x.id === serverId ? merged : x)) : [...s.servers, merged] };
      });
      if (server && store.get().nav.selectedServerId === serverId) options.refreshRoleTags(serverId);
      await rereadUsers();
    } catch {
      // The next event or reconnect repairs it.
    }
  };

  const run = (effect: Effect) => {
    switch (effect.kind) {
      case 'notify':
        void options.notify(effect.request, effect.toastIfNotShown);
        return;
      case 'toast':
        options.showToast(effect.text, effect.type);
        return;
      case 'markChannelRead':
        markChannelRead(effect.channelId);
        return;
      case 'markDmRead':
        shellApi.markDmRead({ userId: effect.userId, messageId: effect.messageId }).then(() => store.update((s) => dmReadConfirmed(s, effect.userId)), () => undefined);
        return;
      case 'refreshUnreads':
        scheduleUnreadRefresh();
        return;
      case 'reread':
        if (effect.what === 'friends') void rereadFriends();
        else if (effect.what === 'users') void rereadUsers();
        else if (effect.what === 'online') api.onlineUsers().then((list) => store.update((s) => ({ ...s, onlineIds: new Set(list.map((x) => (isObject(x) ? String(x.id) : String(x)))) })), () => undefined);
        else if (effect.what === 'server' && effect.id) void rereadServer(effect.id);
        else if (effect.what === 'dmPins' && effect.id) options.rereadDmPins?.(effect.id);
        return;
      case 'timer': {
        clearTimeout(timers.get(effect.key));
        timers.set(effect.key, setTimeout(() => {
          timers.delete(effect.key);
          store.update(effect.apply);
        }, effect.ms));
        return;
      }
      case 'closeNotifications':
        closeNotifications(effect.tag);
        return;
      case 'windowEvent':
        window.dispatchEvent(new CustomEvent(effect.name, { detail: effect.detail }));
        return;
      case 'confirmInvite':
        if (options.confirm(effect.text)) options.navigate(`/invite/${encodeURIComponent(effect.token)}`);
        return;
      case 'leaveCall':
        options.leaveCall();
        return;
      case 'joinCue':
        options.playJoinCue();
        return;
      case 'userUpdate':
        options.onUserUpdate(effect.customStatus ? { status: effect.status, customStatus: effect.customStatus } : { status: effect.status });
        return;
      case 'refreshVoice':
        refreshVoiceState(effect.delay, effect.force);
        return;
      case 'serverStats':
        store.update((s) => {
          const servers = applyServerStats(s.servers, effect.serverId, effect.stats);
          return servers === s.servers ? s : { ...s, servers };
        });
        return;
      case 'refreshRoleTags':
        options.refreshRoleTags(effect.serverId);
    }
  };

  const apply = (outcome: Outcome) => {
    store.update(() => outcome.state);
    for (const effect of outcome.effects) run(effect);
  };

  disposers.push(socket.onMessage((message) => {
    if (!disposed) apply(onLiveMessage(store.get(), message, context()));
  }));
  for (const table of [EVENT_HANDLERS, DiscussionEventBinding]) {
    for (const [type, handler] of Object.entries(table)) {
      disposers.push(socket.onEvent(type, ((event: Envelope) => {
        if (!disposed) apply(handler(store.get(), event, context()));
      }) as (event: never) => void));
    }
  }
  disposers.push(socket.onStatus((status) => store.update((s) => (s.socketStatus === status ? s : { ...s, socketStatus: status }))));
  disposers.push(socket.onReconnect(({ downtimeMs, mode }) => {
    refreshVoiceState(0, true);
    const full = mode === 'fresh' || downtimeMs >= LONG_OUTAGE_MS;
    if (full) {
      options.refreshServerPanel();
      run({ kind: 'reread', what: 'online' });
      void rereadFriends();
      void rereadUsers();
    }
    options.onResync(full);
  }));

  // Voice occupancy: at once, on every return of the page, and every 15 s while active.
  refreshVoiceState(0, true);
  const forced = () => refreshVoiceState(0, true);
  const onVisibility = () => {
    if (isAppActive()) forced();
  };
  window.addEventListener('focus', forced);
  window.addEventListener('pageshow', forced);
  document.addEventListener('visibilitychange', onVisibility);
  let firstActive = true;
  const stopActive = subscribeAppActive((active) => {
    if (firstActive) {
      firstActive = false;
      return;
    }
    if (active) forced();
  });
  const interval = setInterval(() => {
    if (isAppActive()) refreshVoiceState();
  }, VOICE_REFRESH_INTERVAL_MS);

  return () => {
    disposed = true;
    for (const dispose of disposers.reverse()) dispose();
    clearInterval(interval);
    if (voiceTimer !== null) clearTimeout(voiceTimer);
    if (unreadTimer !== null) clearTimeout(unreadTimer);
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
    window.removeEventListener('focus', forced);
    window.removeEventListener('pageshow', forced);
    document.removeEventListener('visibilitychange', onVisibility);
    stopActive();
    socket.destroy();
  };
}

