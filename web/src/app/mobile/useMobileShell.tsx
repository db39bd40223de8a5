// The shell's phone half: the screen stack seeded once the first load is done, the phone's back
// and tabs, the rows its screens list, and the one model object handed to the lazily loaded view.

import { lazy, Suspense, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { openServerDialog } from '../../server/serverDialogs';
import { withFoundMessage } from '../../social/globalSearchModel';
import type { SettingsTab } from '../../settings/rules';
import { channelScreen, type Navigation } from '../navigation/navigation';
import type { MobileScreen } from '../navigation/mobileHistory';
import { HOME_SCREEN, screenOfMobileAddress, type MobileStack } from '../navigation/mobileStack';
import { channelsOf, type NavState, type ShellState } from '../shell/state';
import { useStore, type Store } from '../shell/store';
import { createMobileActions } from './mobileActions';
import type { MobileModel, MobileSheet } from './mobileModel';
import { mobileServerChannelRows, mobileUnreadServers, splitChannelRows } from './mobileRows';
import type { MobileVoiceRoom } from './MobileVoiceScreen';
import { MobileSearchSections } from './MobileSearchSections';

const MobileAppLayoutView = lazy(() => import('./MobileAppLayoutView'));

/** The screen that shows what the selection already is, for a stack seeded after a link or a restore. */
export function screenOfNav(nav: NavState, servers: readonly Server[]): MobileScreen {
  if (nav.activeDmUserId) return { name: 'dmChat', userId: nav.activeDmUserId };
  const server = servers.find((s) => s.id === nav.selectedServerId) ?? (nav.previewServer?.id === nav.selectedServerId ? nav.previewServer : null);
  if (!server || nav.showFriends) return HOME_SCREEN;
  if (nav.selectedChannelId && channelsOf(server).some((c) => c.id === nav.selectedChannelId)) return channelScreen(server, nav.selectedChannelId);
  return { name: 'serverChannels', serverId: server.id };
}

/** The channel and conversation on screen: on the phone only those of the current screen. */
export function mobileVisible(screen: MobileScreen, nav: NavState): { channelId: string | null; dmUserId: string | null } {
  const onChannel = (screen.name === 'channelChat' || screen.name === 'voice') && screen.channelId === nav.selectedChannelId && !nav.showAudit;
  return { channelId: onChannel ? nav.selectedChannelId : null, dmUserId: screen.name === 'dmChat' ? screen.userId : null };
}

export interface MobileShellInput {
  active: boolean;
  ready: boolean;
  store: Store<ShellState>;
  state: Pick<ShellState, 'servers' | 'channelUnreads' | 'voiceOccupancy' | 'loading' | 'loadError' | 'friendRequestCount'>;
  stack: MobileStack;
  navigation: Navigation;
  currentUser: User;
  server: Server | null;
  visibleChannelId: string | null;
  connection: 'connecting' | 'reconnecting' | null;
  mutes: { channelIds: ReadonlySet<string>; serverIds: ReadonlySet<string> };
  toggleChannelMute(id: string): void;
  toggleServerMute(id: string): void;
  onRetry(): void;
  welcome: ReactNode | null;
  homeList: ReactNode;
  peopleSearch: ReactNode;
  channelView: ReactNode | null;
  dmView: ReactNode | null;
  voiceRoom: MobileVoiceRoom | null;
  onOpenAdmin?: (() => void) | undefined;
  onOpenSettings(tab: SettingsTab): void;
  onOpenFriends(): void;
  onCreateServer(): void;
  onLogout(): void;
  onUserUpdate(user: User): void;
  closeDrawer(): void;
  /** The server voice channel the member is in, for the profile's way back. */
  callChannel: { id: string; name: string } | null;
}

export function useMobileShell(i: MobileShellInput): { view: ReactNode; screen: MobileScreen; onBack: (() => void) | null; actions: ReturnType<typeof createMobileActions> } {
  const { stack, navigation, store } = i;
  const nav = useStore(stack.store);
  const actions = useMemo(() => createMobileActions({ store, stack, navigation, closeDrawer: i.closeDrawer }), [store, stack, navigation, i.closeDrawer]);
  const [sheet, setSheet] = useState<MobileSheet>('none');
  const [logoutConfirm, setLogoutConfirm] = useState(false);

  // Once the first load is done on the phone, the stack is written over the page's history: the
  // screen a mobile address names, else the one the first load opened.
  useEffect(() => {
    if (!i.active || !i.ready || i.state.loading || stack.seeded()) return;
    const s = store.get();
    const named = screenOfMobileAddress(location.search, (id) => navigation.serverIdOfChannel(id));
    const current = stack.screen();
    const target = named ?? (current.name === 'home' ? screenOfNav(s.nav, s.servers) : current);
    stack.seed(target);
    if (named) navigation.restoreMobileScreen(named);
  }, [i.active, i.ready, i.state.loading, stack, store, navigation]);

  // A screen change closes the sheets that lay over the old one.
  useEffect(() => {
    setSheet('none');
    setLogoutConfirm(false);
  }, [nav.screen]);

  const { state, server } = i;
  const rows = useMemo(() => (server ? mobileServerChannelRows(server, {
    unreads: state.channelUnreads, occupancy: state.voiceOccupancy, visibleChannelId: i.visibleChannelId, mutedChannelIds: i.mutes.channelIds, liveChannelId: null,
  }) : []), [server, state.channelUnreads, state.voiceOccupancy, i.visibleChannelId, i.mutes.channelIds]);
  const { mobileTextChannelRows, mobileVoiceChannelRows } = splitChannelRows(rows);
  const mobileServerRows = state.servers;
  const unread = useMemo(() => mobileUnreadServers(state.servers, state.channelUnreads, i.visibleChannelId, i.mutes), [state.servers, state.channelUnreads, i.visibleChannelId, i.mutes]);

  if (!i.active) return { view: null, screen: nav.screen, onBack: null, actions };
  const screenServer = nav.screen.name === 'serverChannels' || nav.screen.name === 'servers' ? server : null;
  const model: MobileModel = {
    screen: nav.screen,
    currentUser: i.currentUser,
    loading: state.loading,
    loadError: state.loadError,
    onRetry: i.onRetry,
    welcome: i.welcome,
    connection: i.connection,
    onOpenAdmin: i.onOpenAdmin,
    query: nav.query,
    setQuery: stack.setQuery,
    collapsed: nav.collapsed,
    setCollapsed: stack.setCollapsed,
    homeList: i.homeList,
    searchSections: nav.query.trim() ? (
      <MobileSearchSections
        store={store}
        currentUser={i.currentUser}
        query={nav.query}
        actions={{
          mergeMessage: (item) => store.update((s) => withFoundMessage(s, item)),
          openConversation: (userId, user) => navigation.openDm(userId, user),
          previewServer: (serverId) => void navigation.handlePreviewServer(serverId),
          openServer: navigation.selectServer,
          openChannel: (channelId) => void navigation.openChannelById(channelId),
          focusMessage: navigation.focusChatMessage,
          clearQuery: () => stack.setQuery(''),
        }}
      />
    ) : null,
    peopleSearch: i.peopleSearch,
    friendRequestCount: state.friendRequestCount,
    onOpenRequests: navigation.openFriendRequests,
    mobileServerRows,
    mobileUnreadServers: unread,
    mutedServerIds: i.mutes.serverIds,
    mutedChannelIds: i.mutes.channelIds,
    onSelectServer: navigation.selectServer,
    server: screenServer,
    mobileTextChannelRows,
    mobileVoiceChannelRows,
    onSelectChannel: navigation.selectChannel,
    onToggleChannelMute: i.toggleChannelMute,
    onToggleServerMute: i.toggleServerMute,
    onOpenServerSettings: screenServer && !screenServer.preview ? () => openServerDialog('settings', screenServer.id) : undefined,
    sheet,
    setSheet,
    onCreateServer: i.onCreateServer,
    onJoinServer: () => {
      actions.openMobileTab('servers');
      stack.setQuery('');
      requestAnimationFrame(() => document.querySelector<HTMLElement>('[data-region="mobile-view"] input[type="search"]')?.focus());
    },
    channelView: i.channelView,
    dmView: i.dmView,
    voiceRoom: i.voiceRoom,
    logoutConfirm,
    setLogoutConfirm,
    onLogout: i.onLogout,
    onUserUpdate: i.onUserUpdate,
    onOpenSettings: i.onOpenSettings,
    onOpenFriends: i.onOpenFriends,
    call: i.callChannel ? { channelName: i.callChannel.name, onOpen: () => navigation.openChannelById(i.callChannel!.id) } : null,
    openMobileTab: actions.openMobileTab,
    handleMobileChatBack: actions.handleMobileChatBack,
  };
  const view = (
    <Suspense fallback={null}>
      <MobileAppLayoutView model={model} />
    </Suspense>
  );
  return { view, screen: nav.screen, onBack: nav.screen.name === 'home' ? null : actions.handleMobileChatBack, actions };
}
