// Loads the member's space once when the shell mounts (and again from the error panel's Retry),
// then opens the first place: a link in the address, a server just joined, or where the member
// left off last time.

import { useCallback, useEffect, useRef } from 'react';
import { api } from '../../core/api';
import type { Server } from '../../core/records/server';
import { normaliseFriendRequest } from '../../core/records/people';
import { normaliseUser, type User } from '../../core/records/user';
import { parseAppPath, serverLink } from '../../social/publicHandle';
import { navigateAppPath, type Navigation } from '../navigation/navigation';
import { readLastLocation } from '../navigation/lastLocation';
import { parseNotificationTarget } from '../navigation/notificationTarget';
import { shellApi } from '../shell/shellCalls';
import { EMPTY_NAV, firstChannelId, type ShellState } from '../shell/state';
import type { Store } from '../shell/store';
import { applySpace } from './applySpace';
import { loadErrorKey, loadSpace, partialFailureText, type Sources } from './loadSpace';

export function startupSources(): Sources {
  return {
    users: () => api.listUsers(),
    friends: () => shellApi.startFriends().then((list) => list.map((u) => normaliseUser(u))),
    friendRequests: () => shellApi.startFriendRequests().then((list) => list.map(normaliseFriendRequest)),
    online: () => shellApi.startOnline(),
    channelUnreads: () => shellApi.channelUnreads(),
    dmUnreads: () => shellApi.dmUnreads(),
    dmConversations: () => shellApi.conversations({ limit: 100 }),
    blocked: () => shellApi.startBlocked(),
    voiceState: () => shellApi.startVoiceState(),
    servers: () => api.listServers(),
  };
}

export interface StartupOptions {
  store: Store<ShellState>;
  navigation: Navigation;
  currentUser: User;
  initialServer: Server | null;
  t: (key: string, values?: Record<string, unknown>) => string;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  /** Called once, the first time loading ends (with or without success). */
  onFirstLoadEnd: () => void;
}

export function useStartupLoad({ store, navigation, currentUser, initialServer, t, showToast, onFirstLoadEnd }: StartupOptions): () => void {
  const latest = useRef({ currentUser, initialServer, t, showToast, onFirstLoadEnd });
  latest.current = { currentUser, initialServer, t, showToast, onFirstLoadEnd };
  const alive = useRef(true);
  const initialHref = useRef(location.href);
  const ended = useRef(false);

  const openFirstLocation = useCallback(async () => {
    const { initialServer: joined, currentUser: me } = latest.current;
    const path = parseAppPath(location.pathname);
    if (!joined && path) {
      if (await navigation.openAppPath(path)) return;
      navigation.linkUnavailable();
    }
    if (joined) {
      const server = store.get().servers.find((s) => s.id === joined.id) ?? joined;
      const channelId = firstChannelId(server);
      store.update((s) => ({ ...s, nav: { ...EMPTY_NAV, selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: true } }));
      navigateAppPath(serverLink(server, channelId), 'replace');
      return;
    }
    const last = readLastLocation(me.id);
    if (last && !path && location.pathname === '/') navigation.restoreLocation(last);
  }, [navigation, store]);

  const load = useCallback(async () => {
    store.update((s) => ({ ...s, loading: true, loadError: '' }));
    const { t: translate } = latest.current;
    try {
      const result = await loadSpace(startupSources(), undefined, translate('appLayout.loadServersFail'));
      if (!alive.current) return;
      const { currentUser: me, initialServer: joined, showToast: toast } = latest.current;
      store.update((s) => applySpace(s, result, me, joined));
      if (result.failed.length > 0) toast(partialFailureText(result.failed, latest.current.t), 'error');
      await openFirstLocation();
      if (!alive.current) return;
      if (!ended.current && parseNotificationTarget(initialHref.current, initialHref.current)) navigation.openNotificationTarget(initialHref.current);
      store.update((s) => ({ ...s, loading: false }));
    } catch (error) {
      if (!alive.current) return;
      store.update((s) => ({ ...s, loading: false, loadError: latest.current.t(loadErrorKey(error)) }));
    }
    if (!ended.current) {
      ended.current = true;
      latest.current.onFirstLoadEnd();
    }
  }, [navigation, openFirstLocation, store]);

  const started = useRef(false);
  useEffect(() => {
    alive.current = true;
    if (!started.current) {
      started.current = true;
      void load();
    }
    return () => {
      alive.current = false;
    };
  }, [load]);

  return useCallback(() => void load(), [load]);
}
