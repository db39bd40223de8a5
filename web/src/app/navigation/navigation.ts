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
import { readMobileEntry, type MobileScreen } from './mobileHistory';
import { HOME_SCREEN, screenOfMobileAddress, type MobileStack } from './mobileStack';

export interface NavigationDeps {
  store: Store<ShellState>;
  currentUser: () => User;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  /** Opens the friends dialog on its requests tab (the shell's people layer). */
  openFriendModal?: (tab: 'requests') => void;
  /** Opens a message's discussion named by a link (the discussion controller). */
  openDiscussionFromLink?: (channelId: string, parentId: string) => void;
  /** The phone's screen stack, and whether the phone layout shows now. */
  mobile?: { stack: MobileStack; active(): boolean };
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

/** A phone screen's readable path: "/" for a screen that has none (its mobile form is used then). */
export function mobileScreenPath(state: ShellState, screen: MobileScreen): string {
  const serverById = (id: string) => state.servers.find((s) => s.id === id) ?? (state.nav.previewServer?.id === id ? state.nav.previewServer : undefined);
  switch (screen.name) {
    case 'dmChat': {
      const user = state.users.find((u) => u.id === screen.userId) ?? state.friends.find((u) => u.id === screen.userId);
      // Without a handle the user path is a `?dm=` address, which reads as a notification: the mobile form serves.
      const path = userLink(user ?? { id: screen.userId });
      return path.startsWith('/@') ? path : '/';
    }
    case 'serverChannels': {
      const server = serverById(screen.serverId);
      return server ? serverLink(server) : '/';
    }
    case 'channelChat': {
      const server = serverById(screen.serverId);
      return server ? serverLink(server, screen.channelId) : '/';
    }
    case 'voice': {
      const server = serverOfChannel(state.servers, screen.channelId, state.nav.previewServer);
      return server ? serverLink(server, screen.channelId) : '/';
    }
    default:
      return '/';
  }
}

/** The screen a channel opens as on the phone: its voice room or its chat. */
export function channelScreen(server: Server, channelId: string): MobileScreen {
  const channel = channelsOf(server).find((c) => c.id === channelId);
  return channel?.type === 'voice' ? { name: 'voice', channelId } : { name: 'channelChat', serverId: server.id, channelId };
}

export function createNavigation({ store, currentUser, showToast, t, openFriendModal, openDiscussionFromLink, mobile }: NavigationDeps) {
  const linkUnavailable = () => showToast(t('appLayout.linkUnavailable'), 'error');
  /** The phone's stack while the phone layout shows; the desktop writes readable paths instead. */
  const phone = () => (mobile?.active() ? mobile.stack : null);
  const clearQuery = () => mobile?.stack.setQuery('');

  const selectServer = (serverId: string) => {
    const state = store.get();
    const { nav } = state;
    const server = state.servers.find((s) => s.id === serverId);
    if (!server) return;
    clearQuery();
    const stack = phone();
    if (stack) {
      // The phone shows the server's own screen: its channels, none of them open yet.
      stack.navigate({ name: 'serverChannels', serverId });
      setNav(store, { ...EMPTY_NAV, selectedServerId: serverId });
      return;
    }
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
    const stack = phone();
    if (stack) stack.navigate(channelScreen(server, channelId));
    else navigateAppPath(serverLink(server, channelId));
    closeNotificationsByTag(`channel:${channelId}`);
    // The channel's list opens with it: a channel is never shown beside an empty or foreign column.
    setNav(store, { showAudit: false, showFriends: false, activeDmUserId: null, selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: !stack });
  };

  const openFriends = () => {
    const stack = phone();
    if (stack) stack.navigate(HOME_SCREEN);
    else navigateAppPath('/');
    setNav(store, { ...EMPTY_NAV, showFriends: true });
    store.update((s) => ({ ...s, friendRequestCount: 0 }));
  };

  /** Home with nothing selected and the friends dialog on its requests; they count as seen. */
  const openFriendRequests = () => {
    clearQuery();
    const stack = phone();
    if (stack) {
      stack.navigate(HOME_SCREEN);
      stack.setOverlay({ name: 'friendModal', tab: 'requests' });
    } else {
      navigateAppPath('/');
    }
    setNav(store, EMPTY_NAV);
    store.update((s) => ({ ...s, friendRequestCount: 0 }));
    openFriendModal?.('requests');
  };

  const openDm = (userId: string, user?: User, options?: { source?: 'notification' }) => {
    if (user?.username) store.update((s) => ({ ...s, users: upsertUser(s.users, user) }));
    const state = store.get();
    const known = state.users.find((u) => u.id === userId) ?? state.friends.find((u) => u.id === userId);
    clearQuery();
    const stack = phone();
    if (stack) {
      const screen: MobileScreen = { name: 'dmChat', userId };
      if (options?.source === 'notification') stack.openNotificationScreen(screen);
      else stack.navigate(screen);
    } else if (known) {
      navigateAppPath(userLink(known));
    }
    closeNotificationsByTag(`dm:${userId}`);
    setNav(store, { ...EMPTY_NAV, activeDmUserId: userId });
  };

  /** Opens a channel wherever it lives; false when no loaded server has it. */
  const openChannelById = (channelId: string, options?: { source?: 'notification' }): boolean => {
    const state = store.get();
    const server = serverOfChannel(state.servers, channelId, state.nav.previewServer);
    if (!server || !channelsOf(server).some((c) => c.id === channelId)) return false;
    clearQuery();
    const stack = phone();
    if (stack) {
      if (options?.source === 'notification') stack.openNotificationScreen(channelScreen(server, channelId));
      else stack.navigate(channelScreen(server, channelId));
    } else {
      navigateAppPath(serverLink(server, channelId));
    }
    closeNotificationsByTag(`channel:${channelId}`);
    setNav(store, {
      ...EMPTY_NAV,
      previewServer: state.nav.previewServer?.id === server.id ? state.nav.previewServer : null,
      selectedServerId: server.id,
      selectedChannelId: channelId,
      showChannelSidebar: !stack,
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
      clearQuery();
      setNav(store, { ...EMPTY_NAV, activeDmUserId: user.id });
      const stack = phone();
      if (stack) {
        const current = stack.screen();
        if (!(current.name === 'dmChat' && current.userId === user.id)) stack.navigate({ name: 'dmChat', userId: user.id }, 'replace');
      } else {
        navigateAppPath(userLink(user), 'replace');
      }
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
    const stack = phone();
    if (stack) {
      // A server, channel or voice screen already showing stays; otherwise the address decides.
      const current = stack.screen();
      const keep = current.name === 'serverChannels' || current.name === 'channelChat' || current.name === 'voice';
      const screen: MobileScreen = keep ? current : named ? channelScreen(server, named) : { name: 'serverChannels', serverId: server.id };
      const channelId = screen.name === 'serverChannels' || !named ? null : named;
      if (channelId) closeNotificationsByTag(`channel:${channelId}`);
      setNav(store, { ...EMPTY_NAV, previewServer: preview, selectedServerId: server.id, selectedChannelId: channelId });
      stack.navigate(screen, 'replace');
      return true;
    }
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
    clearQuery();
    const channelId = firstChannelId(preview);
    const stack = phone();
    setNav(store, { ...EMPTY_NAV, previewServer: preview, selectedServerId: preview.id, selectedChannelId: stack ? null : channelId, showChannelSidebar: !stack });
    // The phone shows the previewed server's channels; the desktop opens its first channel.
    if (stack) stack.navigate({ name: 'serverChannels', serverId: preview.id });
    else navigateAppPath(serverLink(preview, channelId));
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
    else if (target.kind === 'dm') openDm(target.userId, undefined, { source: 'notification' });
    else if (target.kind === 'channel' && openChannelById(target.channelId, { source: 'notification' }) && target.discussionId) {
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

  const serverIdOfChannel = (channelId: string) => {
    const state = store.get();
    return serverOfChannel(state.servers, channelId, state.nav.previewServer)?.id;
  };

  /** A screen of the phone's stack shown again, with the selection it stands for. */
  const restoreMobileScreen = (screen: MobileScreen) => {
    mobile?.stack.restore(screen);
    const state = store.get();
    switch (screen.name) {
      case 'home':
        setNav(store, { ...EMPTY_NAV, showFriends: true });
        return;
      case 'servers':
      case 'profile':
        setNav(store, EMPTY_NAV);
        return;
      case 'dmChat':
        closeNotificationsByTag(`dm:${screen.userId}`);
        setNav(store, { ...EMPTY_NAV, activeDmUserId: screen.userId });
        return;
      case 'serverChannels':
        setNav(store, { ...EMPTY_NAV, previewServer: state.nav.previewServer?.id === screen.serverId ? state.nav.previewServer : null, selectedServerId: screen.serverId });
        return;
      case 'channelChat':
      case 'voice': {
        const serverId = screen.name === 'channelChat' ? screen.serverId : serverIdOfChannel(screen.channelId) ?? null;
        setNav(store, { ...EMPTY_NAV, previewServer: state.nav.previewServer?.id === serverId ? state.nav.previewServer : null, selectedServerId: serverId, selectedChannelId: screen.channelId });
      }
    }
  };

  /** Back and forward: the history entry, else the address, decides what is shown. */
  const followAddress = async () => {
    const stack = phone();
    if (stack) {
      const entry = readMobileEntry(history.state);
      if (entry) {
        restoreMobileScreen(entry.screen);
        return;
      }
      const named = screenOfMobileAddress(location.search, serverIdOfChannel);
      if (named) {
        stack.replaceEntry(named);
        restoreMobileScreen(named);
        return;
      }
    } else if (openNotificationTarget(location.href)) {
      return;
    }
    const path = parseAppPath(location.pathname);
    if (path) {
      if (!(await openAppPath(path))) linkUnavailable();
      return;
    }
    if (stack) {
      if (location.pathname !== '/') stack.replaceEntry(HOME_SCREEN);
      restoreMobileScreen(HOME_SCREEN);
      return;
    }
    setNav(store, EMPTY_NAV);
  };

  return { restoreMobileScreen, serverIdOfChannel, selectServer, handlePreviewServer, selectChannel, openFriends, openFriendRequests, openDm, openChannelById, openAppPath, openNotificationTarget, focusChatMessage, restoreLocation, followAddress, linkUnavailable };
}

export type Navigation = ReturnType<typeof createNavigation>;
