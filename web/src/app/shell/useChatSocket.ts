// The chat socket for as long as the signed-in shell is mounted: created once, its events bound
// to the store by the registry, its subscriptions following the member's servers and selection,
// its presence following whether the page is visible.

import { useEffect, useRef, useState } from 'react';
import { isAppActive, subscribeAppActive, subscribeAppVisible } from '../../core/activity';
import type { ChannelMessages } from '../../chat/channelMessages';
import { GatewayClient } from '../../realtime';
import { createGatewayEventRegistry, type ChatSocket, type RegistryOptions } from '../registry/createRegistry';
import type { EventContext } from '../registry/types';
import { shellApi } from './shellCalls';
import type { ShellState } from './state';
import type { Store } from './store';
import { rereadUnreads } from './unreadSnapshots';
import { NO_SUBSCRIPTIONS, planSubscriptions, wantedSubscriptions, type SubscriptionSet } from './subscriptions';

export const RESYNC_THROTTLE_MS = 1000;
export const SECOND_RESYNC_MS = 1200;

export interface ChatSocketOptions {
  store: Store<ShellState>;
  /** The controller created with the store, whose open channel is read again after a gap. */
  channelMessages: Pick<ChannelMessages, 'loadChannelHistory'>;
  context: () => Omit<EventContext, 'now' | 'appActive'>;
  ready: boolean;
  registry: Omit<RegistryOptions, 'store' | 'context' | 'notify' | 'onResync'>;
  /** The shell's notifier: the decision, the cue, the dispatch and the fallback toast. */
  notify: RegistryOptions['notify'];
  /** After a gap: the open conversation and the conversation list are read again. */
  onConversationsResync?: () => void;
}

/** Re-reads what may have changed while the page was away. */
function resync(store: Store<ShellState>, channels: ChatSocketOptions['channelMessages'], socket: GatewayClient, full: boolean, visibleChannelId: string | null, conversations?: () => void): void {
  if (!isAppActive()) return;
  if (full) {
    socket.wake();
    // A forced reload of the latest page, merged with what is held: what was posted while the
    // page was away comes in without duplicates.
    if (visibleChannelId) void channels.loadChannelHistory(visibleChannelId, true);
    conversations?.();
  }
  void rereadUnreads(store, 'channelUnreads', () => shellApi.channelUnreads());
  void rereadUnreads(store, 'dmUnreads', () => shellApi.dmUnreads());
}

export function useChatSocket({ store, channelMessages, context, ready, registry, notify, onConversationsResync }: ChatSocketOptions): GatewayClient | null {
  const [socket, setSocket] = useState<GatewayClient | null>(null);
  const latest = useRef({ context, registry, notify, onConversationsResync });
  latest.current = { context, registry, notify, onConversationsResync };

  useEffect(() => {
    const created = new GatewayClient();
    const dm = context().visibleDmUserId;
    created.setFocusedDmUserId(isAppActive() ? dm : null);
    setSocket(created);
    const dispose = createGatewayEventRegistry(created as unknown as ChatSocket, {
      store,
      context: () => latest.current.context(),
      notify: (request, fallbackToast) => latest.current.notify(request, fallbackToast),
      onResync: (full) => resync(store, channelMessages, created, full, latest.current.context().visibleChannelId, () => latest.current.onConversationsResync?.()),
      showToast: (...args) => latest.current.registry.showToast(...args),
      confirm: (text) => latest.current.registry.confirm(text),
      navigate: (path) => latest.current.registry.navigate(path),
      onUserUpdate: (change) => latest.current.registry.onUserUpdate(change),
      leaveCall: () => latest.current.registry.leaveCall(),
      playJoinCue: () => latest.current.registry.playJoinCue(),
      refreshServerPanel: () => latest.current.registry.refreshServerPanel(),
      refreshRoleTags: (id) => latest.current.registry.refreshRoleTags(id),
      rereadDmPins: (id) => latest.current.registry.rereadDmPins?.(id),
    });
    // The service shows others whether this member is looking at the app.
    const stopVisible = subscribeAppVisible((visible) => created.setPresenceActive(visible));
    // What was posted to the open channel before its subscription took effect came neither with
    // the history read so far nor live: the channel's latest page is read again once it has.
    const stopSubscribed = created.onSubscriptionReady((scope) => {
      const visible = latest.current.context().visibleChannelId;
      if (visible && scope === `channel:${visible}`) void channelMessages.loadChannelHistory(visible, true);
    });
    return () => {
      stopSubscribed();
      stopVisible();
      dispose();
      setSocket(null);
    };
    // One socket per mounted shell: its handlers read the latest values through refs.
  }, [store, channelMessages]);

  // Focused conversation and page returns.
  useEffect(() => {
    if (!socket || !ready) return;
    let last = 0;
    const full = () => resync(store, channelMessages, socket, true, latest.current.context().visibleChannelId, () => latest.current.onConversationsResync?.());
    const throttled = () => {
      const now = Date.now();
      if (now - last < RESYNC_THROTTLE_MS) return;
      last = now;
      full();
    };
    const first = setTimeout(full, 0);
    const second = setTimeout(full, SECOND_RESYNC_MS);
    const events = ['focus', 'pageshow', 'online', 'resume'] as const;
    for (const name of events) window.addEventListener(name, throttled);
    document.addEventListener('visibilitychange', throttled);
    let firstCall = true;
    const stopActive = subscribeAppActive((active) => {
      socket.setFocusedDmUserId(active ? latest.current.context().visibleDmUserId : null);
      if (firstCall) firstCall = false;
      else if (active) throttled();
    });
    return () => {
      clearTimeout(first);
      clearTimeout(second);
      for (const name of events) window.removeEventListener(name, throttled);
      document.removeEventListener('visibilitychange', throttled);
      stopActive();
    };
  }, [socket, ready, store, channelMessages]);

  // Subscriptions follow the servers and the selection; the old scope leaves before the new one.
  const subscribed = useRef<SubscriptionSet>(NO_SUBSCRIPTIONS);
  const state = store.get();
  const { servers, nav } = state;
  useEffect(() => {
    if (!socket) {
      subscribed.current = NO_SUBSCRIPTIONS;
      return;
    }
    const wanted = wantedSubscriptions(servers, nav.selectedServerId, nav.selectedChannelId);
    for (const op of planSubscriptions(subscribed.current, wanted)) {
      if (op.op === 'subscribe') socket.subscribe(op.channelId);
      else if (op.op === 'unsubscribe') socket.unsubscribe(op.channelId);
      else if (op.op === 'subscribeScope') socket.subscribeScope(op.scope);
      else if (op.op === 'unsubscribeScope') socket.unsubscribeScope(op.scope);
    }
    subscribed.current = wanted;
  }, [socket, servers, nav.selectedServerId, nav.selectedChannelId]);

  return socket;
}
