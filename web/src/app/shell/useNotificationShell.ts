// The signed-in shell's notifications: the member's mutes (read at start, changed from the
// channel list), the notifier the registry hands its notifications to, the clearing of the open
// chat's notifications, and the page's answer to the service worker's "already handled?" probe.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../../core/api';
import { closeNotifications, isAppActive, isAppVisible, showNotification, subscribeAppActive } from '../../core/activity';
import { readVoiceSettings } from '../../calls/audio/settings';
import { playMessageSound } from '../../calls/audio/sounds';
import { createMuteController, type MuteScope } from '../../notifications/mutes';
import { createNotifier } from '../../notifications/notifier';

export interface NotificationShellOptions {
  ready: boolean;
  visibleChannelId: string | null;
  visibleDmUserId: string | null;
  /** The message whose discussion is open, if one is. */
  discussionParentId?: string | null;
  socketConnected: boolean;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
}

function localStore(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const muteCall = (scope: MuteScope, id: string, muted: boolean) => {
  if (scope === 'channel') return api.muteChannel({ channelId: id, muted });
  if (scope === 'dm') return api.muteDm({ userId: id, muted });
  return api.muteServer({ serverId: id, muted });
};

export function useNotificationShell({ ready, visibleChannelId, visibleDmUserId, discussionParentId = null, socketConnected, showToast, t }: NotificationShellOptions) {
  const latest = useRef({ visibleChannelId, visibleDmUserId, socketConnected, showToast, t });
  latest.current = { visibleChannelId, visibleDmUserId, socketConnected, showToast, t };

  const [mutes] = useState(() => createMuteController({
    service: { mutedScopes: () => api.mutedScopes(), mute: muteCall },
    storage: localStore(),
    toast: (text, type) => latest.current.showToast(text, type),
    t: (key) => latest.current.t(key),
  }));
  const mutesNow = useSyncExternalStore(mutes.subscribe, mutes.get);
  const loaded = useRef(false);
  useEffect(() => {
    if (!ready || loaded.current) return;
    loaded.current = true;
    void mutes.load();
  }, [ready, mutes]);

  const [notifier] = useState(() => createNotifier({
    settings: readVoiceSettings,
    mutes: mutes.get,
    attention: () => ({ active: isAppActive(), visible: isAppVisible(), visibleChannelId: latest.current.visibleChannelId, visibleDmUserId: latest.current.visibleDmUserId }),
    show: showNotification,
    playCue: playMessageSound,
    toast: (text) => latest.current.showToast(text, 'info'),
  }));

  // The open chat's notifications go when it is opened and whenever the member comes back to it.
  useEffect(() => {
    const clear = () => {
      if (discussionParentId) closeNotifications(`discussion:${discussionParentId}`);
      if (visibleDmUserId) closeNotifications(`dm:${visibleDmUserId}`);
      else if (visibleChannelId) {
        closeNotifications(`channel:${visibleChannelId}`);
        closeNotifications(`mention:${visibleChannelId}`);
      }
    };
    return subscribeAppActive((active) => {
      if (active) clear();
    });
  }, [visibleChannelId, visibleDmUserId, discussionParentId]);

  // The service worker asks before it shows a push whether the page has already told the member.
  useEffect(() => {
    const worker = typeof navigator === 'undefined' ? undefined : navigator.serviceWorker;
    if (!worker) return;
    const onMessage = (event: MessageEvent) => {
      const message = event.data as { type?: unknown; probeId?: unknown; payload?: unknown } | null;
      if (!message || message.type !== 'quorvale:push-probe' || !event.ports[0]) return;
      const payload = typeof message.payload === 'object' && message.payload !== null ? (message.payload as { type?: unknown; data?: unknown }) : {};
      event.ports[0].postMessage({ probeId: message.probeId, handled: notifier.pushHandled(payload, { connected: latest.current.socketConnected }) });
    };
    worker.addEventListener('message', onMessage);
    return () => worker.removeEventListener('message', onMessage);
  }, [notifier]);

  return {
    mutes: mutesNow,
    /** The mutes as they are now, for the registry's handlers. */
    currentMutes: mutes.get,
    notify: notifier.notify,
    toggleChannelMute: (id: string) => void mutes.toggle('channel', id),
    toggleDMMute: (id: string) => void mutes.toggle('dm', id),
    toggleServerMute: (id: string) => void mutes.toggle('server', id),
  };
}
