// The shell's moves between home, servers, channels and direct conversations, mirrored in the
// address bar as readable paths and in the browser history. Built over the shell's store so the
// same handlers serve clicks, links, notifications and history navigation.

import { api } from '../../core/api';
import { parseDirectCallState } from '../../calls/ui/directCalls';
import { fetchDmCallState } from '../../calls/voice/voiceCalls';
import { closeNotificationsByTag } from '../../core/activity';
import { normaliseServer, type Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { parseAppPath, serverHandle, serverLink, userHandle, userLink, type AppPath } from '../../social/publicHandle';
import { EMPTY_NAV, firstChannelId, serverOfChannel, channelsOf, type NavState, type ShellState } from '../shell/state';
import type { Store } from '../shell/store';
import { upsertUser } from '../shell/presence';
import { parseNotificationTarget, withoutTarget, type NotificationTarget } from './notificationTarget';
import type { LastLocation } from './lastLocation';

export interface NavigationDeps {
  store: Store<ShellState>;
  currentUser: () => User;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  /** Opens the friends dialog on its requests tab (the shell's people layer). */
  openFriendModal?: (tab: 'requests') => void;
  /** Opens a message's discussion named by a link (the discussion controller). */
  openDiscussionFromLink?: (channelId: string, parentId: string) => void;
}

/** Writes a history entry only when the address really changes. */
export function navigateAppPath(path: string, mode: 'push' | 'replace' = 'push'): void {
  if (`${location.pathname}${location.search}${location.hash}` === path) return;
  if (mode === 'replace') history.replaceState(history.state, '', path);
  else history.pushState(null, '', path);
}

function setNav(store: Store<ShellState>, change: Partial<NavState>): void {
  // A message asked to be shown belongs to the place it was asked for; moving on forgets it. So
  // does an open discussion, unless only the channel list beside it opens or closes.
  const keepsDiscussion = Object.keys(change).every((key) => key === 'showChannelSidebar');
  store.update((s) => ({ ...s, nav: { ...s.nav, ...change }, messageFocus: null, discussion: keepsDiscussion ? s.discussion : null }));
}

/** The address the desktop layout shows for the current selection. */
export function addressOf(state: ShellState): string {
  const { nav } = state;
  if (nav.activeDmUserId) {
    const user = state.users.find((u) => u.id === nav.activeDmUserId) ?? state.friends.find((u) => u.id === nav.activeDmUserId);
    const path = userLink(user ?? { id: nav.activeDmUserId });
    if (path !== '/') return path;
  }
  if (nav.selectedServerId) {
    const server = state.servers.find((s) => s.id === nav.selectedServerId) ?? (nav.previewServer?.id === nav.selectedServerId ? nav.previewServer : undefined);
    if (server) return serverLink(server, nav.selectedChannelId);
  }
  return '/';
}

export function createNavigation({ store, currentUser, showToast, t, openFriendModal, openDiscussionFromLink }: NavigationDeps) {
  const linkUnavailable = () => showToast(t('appLayout.linkUnavailable'), 'error');

  const selectServer = (serverId: string) => {
    const state = store.get();
    const { nav } = state;
    const server = state.servers.find((s) => s.id === serverId);
    if (!server) return;
    const away = nav.showFriends || nav.activeDmUserId !== null;
    if (nav.selectedServerId === serverId && nav.showChannelSidebar && !away) {
      setNav(store, { showChannelSidebar: false });
      return;
    }
    const keep = nav.selectedServerId === serverId && nav.selectedChannelId ? nav.selectedChannelId : null;
    const channelId = keep ?? firstChannelId(server);
    navigateAppPath(serverLink(server, channelId));
    if (channelId) closeNotificationsByTag(`channel:${channelId}`);
    setNav(store, { ...EMPTY_NAV, selectedServerId: serverId, selectedChannelId: channelId, showChannelSidebar: true });
  };

  const selectChannel = (channelId: string) => {
    const state = store.get();
    const server = serverOfChannel(state.servers, channelId, state.nav.previewServer);
    if (!server) return;
    navigateAppPath(serverLink(server, channelId));
    closeNotificationsByTag(`channel:${channelId}`);
    // The channel's list opens with it: a channel is never shown beside an empty or foreign column.
    setNav(store, { showAudit: false, showFriends: false, activeDmUserId: null, selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: true });
  };

  const openFriends = () => {
    navigateAppPath('/');
    setNav(store, { ...EMPTY_NAV, showFriends: true });
    store.update((s) => ({ ...s, friendRequestCount: 0 }));
  };

  /** Home with nothing selected and the friends dialog on its requests; they count as seen. */
  const openFriendRequests = () => {
    navigateAppPath('/');
    setNav(store, EMPTY_NAV);
    store.update((s) => ({ ...s, friendRequestCount: 0 }));
    openFriendModal?.('requests');
  };

  const openDm = (userId: string, user?: User) => {
    if (user?.username) store.update((s) => ({ ...s, users: upsertUser(s.users, user) }));
    const state = store.get();
    const known = state.users.find((u) => u.id === userId) ?? state.friends.find((u) => u.id === userId);
    if (known) navigateAppPath(userLink(known));
    closeNotificationsByTag(`dm:${userId}`);
    setNav(store, { ...EMPTY_NAV, activeDmUserId: userId });
  };

  /** Opens a channel wherever it lives; false when no loaded server has it. */
  const openChannelById = (channelId: string): boolean => {
    const state = store.get();
    const server = serverOfChannel(state.servers, channelId, state.nav.previewServer);
    if (!server || !channelsOf(server).some((c) => c.id === channelId)) return false;
    navigateAppPath(serverLink(server, channelId));
    closeNotificationsByTag(`channel:${channelId}`);
    setNav(store, {
      ...EMPTY_NAV,
      previewServer: state.nav.previewServer?.id === server.id ? state.nav.previewServer : null,
      selectedServerId: server.id,
      selectedChannelId: channelId,
      showChannelSidebar: true,
    });
    return true;
  };

  /** Opens a `/@user` or `/s/server/c/channel` address; false when the link leads nowhere. */
  const openAppPath = async (path: AppPath): Promise<boolean> => {
    if (path.view === 'dm') {
      const me = currentUser();
      const state = store.get();
      const matches = (u: User) => userHandle(u) === path.nickname;
      let user = [me, ...state.users, ...state.friends].find(matches) ?? null;
      if (!user) {
        user = await api.userByNickname({ nickname: path.nickname }).catch(() => null);
        if (user) {
          const found = user;
          store.update((s) => ({ ...s, users: upsertUser(s.users, found) }));
        }
      }
      if (!user) return false;
      closeNotificationsByTag(`dm:${user.id}`);
      setNav(store, { ...EMPTY_NAV, activeDmUserId: user.id });
      navigateAppPath(userLink(user), 'replace');
      return true;
    }
    const state = store.get();
    let server: Server | undefined = state.servers.find((s) => serverHandle(s) === path.serverUsername);
    let preview: Server | null = null;
    if (!server && state.nav.previewServer && serverHandle(state.nav.previewServer) === path.serverUsername) server = preview = state.nav.previewServer;
    if (!server) {
      const raw = await api.serverByUsername({ username: path.serverUsername }).catch(() => null);
      if (raw) {
        const found = normaliseServer(raw);
        if (found.isMember) {
          const full = await api.server({ id: found.id }).catch(() => null);
          if (full) {
            server = full;
            store.update((s) => ({ ...s, servers: s.servers.some((x) => x.id === full.id) ? s.servers : [...s.servers, full] }));
          }
        } else if (found.isPublic) {
          // A visitor sees the server as its preview shows it (403 or 404: not open to visitors).
          const previewed = await api.serverPreview({ id: found.id }).catch(() => null);
          if (previewed) server = preview = previewed;
        }
      }
    }
    if (!server) return false;
    const named = path.channelId && channelsOf(server).some((c) => c.id === path.channelId) ? path.channelId : null;
    const channelId = named ?? firstChannelId(server);
    if (channelId) closeNotificationsByTag(`channel:${channelId}`);
    setNav(store, { ...EMPTY_NAV, previewServer: preview, selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: true });
    navigateAppPath(serverLink(server, channelId), 'replace');
    return true;
  };

  /** A server chosen from a search: one of the member's own is selected, any other opens as its preview. */
  const handlePreviewServer = async (serverId: string): Promise<void> => {
    if (store.get().servers.some((s) => s.id === serverId)) {
      selectServer(serverId);
      return;
    }
    // 403 and 404 answer no preview; a failed request is no preview either.
    const preview = await api.serverPreview({ id: serverId }).catch(() => null);
    if (!preview) {
      showToast(t('appLayout.previewUnavailable'), 'error');
      return;
    }
    const channelId = firstChannelId(preview);
    setNav(store, { ...EMPTY_NAV, previewServer: preview, selectedServerId: preview.id, selectedChannelId: channelId, showChannelSidebar: true });
    navigateAppPath(serverLink(preview, channelId));
  };

  /** A call's link rings again when the service still has that call ringing for the member. */
  const offerCall = async (channelId: string) => {
    const { incomingCall } = parseDirectCallState(await fetchDmCallState().catch(() => ({})));
    if (incomingCall?.channelId === channelId) store.update((s) => ({ ...s, incomingCall }));
  };

  /** Asks the open channel or conversation to scroll to a message and mark it. */
  const focusChatMessage = (messageId: string) =>
    store.update((s) => ({ ...s, messageFocus: { messageId, request: (s.messageFocus?.request ?? 0) + 1 } }));

  /** A notification's address, only when it belongs to this app; the address is cleaned afterwards. */
  const openNotificationTarget = (url: string): boolean => {
    const target: NotificationTarget | null = parseNotificationTarget(url, location.href);
    if (!target) return false;
    if (target.kind === 'friendRequests') openFriendRequests();
    else if (target.kind === 'dm') openDm(target.userId);
    else if (target.kind === 'channel' && openChannelById(target.channelId) && target.discussionId) {
      // The thread opens over its channel; a message named with it is one of its comments.
      openDiscussionFromLink?.(target.channelId, target.discussionId);
    }
    if ((target.kind === 'dm' || target.kind === 'channel') && target.messageId) focusChatMessage(target.messageId);
    else if (target.kind === 'call') void offerCall(target.channelId);
    history.replaceState(history.state, '', withoutTarget(location.href));
    return true;
  };

  /** The place the member left last time, when it still exists. */
  const restoreLocation = (last: LastLocation): boolean => {
    const state = store.get();
    if (last.view === 'friends') {
      setNav(store, { ...EMPTY_NAV, showFriends: true });
      return true;
    }
    if (last.view === 'dm') {
      if (!state.users.some((u) => u.id === last.dmUserId) && !state.friends.some((u) => u.id === last.dmUserId)) return false;
      setNav(store, { ...EMPTY_NAV, activeDmUserId: last.dmUserId });
      return true;
    }
    if (last.view === 'server' || last.view === 'audit') {
      const server = state.servers.find((s) => s.id === last.serverId);
      if (!server) return false;
      const channelId = last.channelId && channelsOf(server).some((c) => c.id === last.channelId) ? last.channelId : firstChannelId(server);
      setNav(store, { ...EMPTY_NAV, selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: true, showAudit: last.view === 'audit' });
      return true;
    }
    return false;
  };

  /** Back and forward: the address decides what is shown. */
  const followAddress = async () => {
    if (openNotificationTarget(location.href)) return;
    const path = parseAppPath(location.pathname);
    if (path) {
      if (!(await openAppPath(path))) linkUnavailable();
      return;
    }
    setNav(store, EMPTY_NAV);
  };

  return { selectServer, handlePreviewServer, selectChannel, openFriends, openFriendRequests, openDm, openChannelById, openAppPath, openNotificationTarget, focusChatMessage, restoreLocation, followAddress, linkUnavailable };
}

export type Navigation = ReturnType<typeof createNavigation>;
