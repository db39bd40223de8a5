// The signed-in shell: it owns the member's space for as long as they stay signed in, loads it,
// keeps it live through the chat socket, and lays out the regions of the window. Regions whose
// features come later are typed slots (see slots.tsx).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NOTIFICATION_OPEN_EVENT, relaunchApp, setFocusStatus, takePendingNotificationOpen } from '../../core/activity';
import { useToast } from '../../core/toasts';
import { BrandCelebration, BrandLoader } from '../../brand';
import type { User } from '../../core/records/user';
import { navigateAppPath, addressOf, createNavigation } from '../navigation/navigation';
import { locationOf, writeLastLocation } from '../navigation/lastLocation';
import { columnOf, placeOf } from '../navigation/place';
import type { AppLayoutProps } from '../pages/types';
import { createShellHandlers, type StatusChoice } from '../shell/handlers';
import { mergeCurrentUser } from '../shell/presence';
import { createShellSpace, type SpaceInputs } from '../shell/space';
import { channelsOf } from '../shell/state';
import { useStoreWithout } from '../shell/store';
import { useChatSocket } from '../shell/useChatSocket';
import { useNotificationShell } from '../shell/useNotificationShell';
import { PermissionDoctorHost } from '../../notifications/doctor/PermissionDoctorHost';
import { PushPrompt } from '../../notifications/push/PushPrompt';
import { useStartupLoad } from '../startup/useStartupLoad';
import { parseAppPath } from '../../social/publicHandle';
import { navigate } from '../router';
import { ChannelSidebar } from './ChannelSidebar';
import { HomeView } from './HomeView';
import { ServerRail } from './ServerRail';
import { useCreateServer } from './useCreateServer';
import { useServerRoles } from './useServerRoles';
import { ChannelChat } from '../../chat/ChannelChat';
import { DiscussionView } from '../../chat/discussion/DiscussionView';
import { useOpenDiscussion } from '../../chat/discussion/useOpenDiscussion';
import { ActivitySidebarSlot } from './slots';
import { AuditLogMain, useAuditLogRequests } from './useAuditLog';
import { useServerBot } from './useServerBot';
import { useServerSettings } from './useServerSettings';
import { openServerDialog } from '../../server/serverDialogs';
import { DirectConversation } from '../../conversations/DirectConversation';
import { useConversationList } from '../../conversations/useConversationList';
import { HomeConversationList, HomeMessenger } from '../../conversations/ConversationList';
import { rowUser } from '../../conversations/conversationRows';
import { resolvePresence } from '../shell/presence';
import { shellApi } from '../shell/shellCalls';
import { UserPanel } from './UserPanel';
import { NetworkNotice } from './NetworkNotice';
import { useShellNotices } from '../shell/useShellNotices';
import { useCelebration } from '../shell/useCelebration';
import { usePeopleLayer } from './usePeopleLayer';
import { ProfileOpenerProvider } from '../../social/ProfileOpener';
import { PeopleServerSearch } from '../../social/PeopleServerSearch';
import { GlobalSearch } from '../../social/GlobalSearch';
import { useMediaQuery } from './useMediaQuery';
import { useHandler } from './useHandler';
import { VoiceProvider } from '../../calls/voice/VoiceContext';
import { directCallId, useCallShell } from '../../calls/ui/useCallShell';
import { useVoiceEngine } from '../../calls/voice/useVoiceEngine';
import { useVoiceSocket } from '../../calls/voice/useVoiceSocket';
import { useVoiceSettings } from '../../calls/audio/settings';
import { installAudioUnlock, playJoinCue } from '../../calls/audio/sounds';
import { MOBILE_LAYOUT_QUERY } from '../../core/viewport/mobileViewport';
import { createServerPanel } from '../../server/serverPanel';
import { createServerActions } from '../../server/serverActions';
import { PreviewBanner } from '../../server/PreviewBanner';
import { LeaveServerDialog } from '../../server/LeaveServerDialog';
import { MediaIsland } from '../../chat/playback/MediaIsland';
import { OPEN_SETTINGS_EVENT } from '../../settings/openSettings';
import type { SettingsTab } from '../../settings/rules';
import { SettingsModal } from '../../settings/SettingsModal';
import { EdgeBackGesture } from '../mobile/EdgeBackGesture';
import { mobileVisible, useMobileShell } from '../mobile/useMobileShell';
import { callBarShown } from '../../calls/ui/callBar';
import { hasStreams } from '../../calls/ui/VoiceChannelView';
import { MediaStage } from '../../calls/ui/MediaStage';
import { createMobileStack } from '../navigation/mobileStack';
import { mobileScreenPath } from '../navigation/navigation';
import { serverOfChannel } from '../shell/state';
import { useStore } from '../shell/store';
import styles from './AppLayout.module.css';

const NO_NAMES: readonly string[] = [];
// The open channel and conversation read their own messages from the store; the frame around it does not re-render for them.
const FRAME_OMITS = ['channelMessages', 'dmMessages', 'discussion'] as const;
const JOIN_CUE_GAP_MS = 650;

export default function AppLayout({ currentUser, onLogout, onUserUpdate, initialServer, startupCelebration = true, onInitialReady, onAdminOpen }: AppLayoutProps) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  // The store and the channel messages' controller are made together, once per shell; the
  // controller reads the latest socket, member, open channel and texts through `inputs`.
  const inputs = useRef<SpaceInputs>({ socket: null, currentUser, openChannelId: null, showToast, t: (key) => t(key) });
  const [{ store, channelMessages, dmMessages, discussions }] = useState(() => createShellSpace(currentUser, () => inputs.current));
  const discussionOpen = useOpenDiscussion(store);
  const state = useStoreWithout(store, FRAME_OMITS);
  const me = useRef(currentUser);
  me.current = currentUser;
  const [ready, setReady] = useState(false);
  const narrow = useMediaQuery(MOBILE_LAYOUT_QUERY);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const closeDrawer = useCallback(() => setDrawerOpen(false), []);
  // The phone's screen stack: while the phone layout shows, moves write its history entries.
  const narrowNow = useRef(narrow);
  narrowNow.current = narrow;
  const [mobileStack] = useState(() => createMobileStack({
    pathOf: (screen) => mobileScreenPath(store.get(), screen),
    serverOfChannel: (id) => serverOfChannel(store.get().servers, id, store.get().nav.previewServer)?.id,
  }));
  const { screen: mobileScreen, query: mobileQuery, overlay: mobileOverlay } = useStore(mobileStack.store);
  // The phone's back, for the views built before the phone's own half is made.
  const phoneBack = useRef<() => void>(() => undefined);

  useEffect(() => {
    document.documentElement.classList.add('is-app');
    return () => document.documentElement.classList.remove('is-app');
  }, []);

  // The member's own record stays current in the users list.
  useEffect(() => store.update((s) => {
    const users = mergeCurrentUser(s.users, currentUser);
    return users === s.users ? s : { ...s, users };
  }), [store, currentUser]);

  // The friends dialog belongs to the people layer made further down; a notification reaches it through this.
  const openFriendModal = useRef<(tab: 'requests') => void>(() => undefined);
  const navigation = useMemo(() => createNavigation({ store, currentUser: () => me.current, showToast, t, openFriendModal: (tab) => openFriendModal.current(tab), mobile: { stack: mobileStack, active: () => narrowNow.current }, openDiscussionFromLink: (channelId, parentId) => void discussions.openDiscussionFromLink(channelId, parentId) }), [store, showToast, t, discussions]);
  // A block ends a direct call with that member; the call code below fills this in.
  const leaveCallWithRef = useRef<(userId: string) => void>(() => undefined);
  const handlers = useMemo(() => createShellHandlers({ store, showToast, t, leaveCallWith: (userId) => leaveCallWithRef.current(userId) }), [store, showToast, t]);
  const [panel] = useState(() => createServerPanel({ store }));
  useEffect(() => () => panel.dispose(), [panel]);
  const { celebration, closing: celebrationClosing, celebrate, dismiss: dismissCelebration } = useCelebration({
    joinedServerName: initialServer && startupCelebration ? initialServer.name : null,
    ready,
    t: (key, values) => t(key, values ?? {}),
  });
  // Calls in channels that are gone end; the call code below fills this in.
  const endCallsInRef = useRef<(ids: readonly string[]) => void>(() => undefined);
  const serverActions = useMemo(() => createServerActions({
    store,
    showToast,
    t: (key, values) => t(key, values ?? {}),
    writeAddress: navigateAppPath,
    forgetHistory: (ids, scopes) => channelMessages.forgetChannelHistory(ids, scopes),
    loadHistory: (id, force) => void channelMessages.loadChannelHistory(id, force),
    endCallsIn: (ids) => endCallsInRef.current(ids),
    selectChannel: (id) => navigation.selectChannel(id),
    celebrate,
  }), [store, showToast, t, channelMessages, navigation]);

  const onFirstLoadEnd = useCallback(() => {
    setReady(true);
    onInitialReady();
  }, [onInitialReady]);
  const retry = useStartupLoad({ store, navigation, currentUser, initialServer, t, showToast, onFirstLoadEnd });

  const { nav } = state;
  // The selected server's panel (activity, statistics, members, role tags) follows the selection.
  useEffect(() => {
    if (ready) void panel.load(nav.selectedServerId);
  }, [ready, panel, nav.selectedServerId]);
  // One place for every region: the rail, the column beside it and the main area read it alike.
  const place = placeOf(nav, state.servers);
  const homeMode = place.kind !== 'server';
  // An open discussion covers its channel: the channel's own messages are not on screen then.
  // On the phone a channel is on screen only while its own chat or voice screen shows.
  const visibleChannelId = place.kind === 'server' && !nav.showAudit && !discussionOpen && (!narrow || mobileVisible(mobileScreen, nav).channelId) ? nav.selectedChannelId : null;
  const visibleDmUserId = narrow ? mobileVisible(mobileScreen, nav).dmUserId : nav.activeDmUserId;
  const notifications = useNotificationShell({ ready, visibleChannelId, visibleDmUserId, discussionParentId: discussionOpen?.parentId ?? null, socketConnected: state.socketStatus === 'connected', showToast, t: (key) => t(key) });
  const currentMutes = notifications.currentMutes;

  const context = useCallback(() => ({
    currentUser: me.current,
    visibleChannelId,
    visibleDmUserId,
    mutedChannelIds: currentMutes().channelIds,
    mutedServerIds: currentMutes().serverIds,
    mutedDMUserIds: currentMutes().dmUserIds,
    t: (key: string, values?: Record<string, unknown>) => t(key, values ?? {}),
  }), [visibleChannelId, visibleDmUserId, t, currentMutes]);

  const onUserStatus = useCallback((change: { status: string; customStatus?: string }) => {
    const user: User = { ...me.current, status: change.status };
    if (change.customStatus) user.customStatus = change.customStatus;
    else delete user.customStatus;
    onUserUpdate(user);
  }, [onUserUpdate]);

  // The chat socket's events end calls and play the join cue through the call code below.
  const leaveVoiceRef = useRef<() => void>(() => undefined);
  const playJoinCueRef = useRef<() => void>(() => undefined);
  const conversationList = useConversationList(store, ready && !state.loading, state.friends, (args) => shellApi.conversations(args));
  const presenceOf = useCallback((id: string) => resolvePresence(id, undefined, undefined, state.onlineIds, state.statuses).status, [state.onlineIds, state.statuses]);
  const chatSocket = useChatSocket({
    store,
    channelMessages,
    context,
    ready,
    notify: notifications.notify,
    onConversationsResync: () => {
      const open = store.get().nav.activeDmUserId;
      if (open) void dmMessages.loadDMHistory(open, true);
      void conversationList.loadConversations();
      // What was commented while the page was away comes with the thread read again.
      void discussions.refreshActiveDiscussion();
    },
    registry: {
      showToast,
      confirm: (text) => window.confirm(text),
      navigate: (path) => navigate(path),
      onUserUpdate: onUserStatus,
      leaveCall: () => leaveVoiceRef.current(),
      playJoinCue: () => playJoinCueRef.current(),
      refreshServerPanel: () => panel.scheduleServerPanelRefresh(),
      refreshRoleTags: (serverId) => void panel.refreshRoleTags(serverId),
      rereadDmPins: (userId) => void dmMessages.rereadDmPins(userId),
    },
  });
  inputs.current = { socket: chatSocket, currentUser, openChannelId: visibleChannelId, showToast, t: (key) => t(key) };
  const setFocusedDm = useCallback((userId: string | null) => chatSocket?.setFocusedDmUserId(userId), [chatSocket]);

  // History: back and forward re-open what the address names.
  useEffect(() => {
    if (!ready) return;
    const onPop = () => void navigation.followAddress();
    // A page the browser brings back from its back-forward cache gets no popstate: it would show
    // the screen it was left on, not the entry gone back to (after a reload, the older entries are
    // the earlier page's).
    const onShow = (event: PageTransitionEvent) => {
      if (event.persisted) onPop();
    };
    window.addEventListener('popstate', onPop);
    window.addEventListener('pageshow', onShow);
    return () => {
      window.removeEventListener('popstate', onPop);
      window.removeEventListener('pageshow', onShow);
    };
  }, [ready, navigation]);

  // Notifications opened while the shell runs, and one opened before it started.
  useEffect(() => {
    if (!ready) return;
    const pending = takePendingNotificationOpen();
    if (pending) navigation.openNotificationTarget(pending.url);
    const onOpen = (event: Event) => {
      const url = (event as CustomEvent<{ url?: unknown }>).detail?.url;
      takePendingNotificationOpen();
      if (typeof url === 'string') navigation.openNotificationTarget(url);
    };
    window.addEventListener(NOTIFICATION_OPEN_EVENT, onOpen);
    return () => window.removeEventListener(NOTIFICATION_OPEN_EVENT, onOpen);
  }, [ready, navigation]);

  // The address follows the selection, and the last location is remembered for the next start.
  useEffect(() => {
    if (!ready || state.loading) return;
    // The phone's addresses are its screen stack's.
    if (!narrow && (location.pathname === '/' || parseAppPath(location.pathname))) {
      const address = addressOf(store.get());
      if (`${location.pathname}${location.search}` !== address && !location.search) navigateAppPath(address, 'replace');
    }
    writeLastLocation(currentUser.id, locationOf({ ...nav, visibleChannelId }));
  }, [ready, state.loading, nav, visibleChannelId, currentUser.id, store, narrow]);

  const server = place.kind === 'server' ? place.server : null;
  const channel = place.kind === 'server' ? place.channel : null;
  const dmUser = visibleDmUserId ? state.users.find((u) => u.id === visibleDmUserId) ?? state.friends.find((u) => u.id === visibleDmUserId) ?? null : null;

  // Title status for the desktop title bar.
  useEffect(() => {
    if (dmUser || visibleDmUserId) setFocusStatus({ kind: 'dm', label: dmUser ? dmUser.nickname || dmUser.username : t('appLayout.dms') });
    else if (channel && server) setFocusStatus({ kind: channel.type === 'voice' ? 'voice' : 'text', label: channel.name, context: server.name });
    else setFocusStatus({ kind: 'idle', label: '' });
  }, [dmUser, visibleDmUserId, channel, server, t]);

  // The call: one engine for the shell's lifetime, fed with the voice socket and the settings.
  const voiceSocket = useVoiceSocket();
  const [voiceSettings, changeVoiceSettings] = useVoiceSettings();
  // The settings dialog and the tab it opens on; null while it is closed.
  const [settingsTab, setSettingsTab] = useState<SettingsTab | null>(null);
  const openStickerImport = useCallback(() => setSettingsTab('stickers'), []);
  const closeSettings = useCallback(() => setSettingsTab(null), []);
  useEffect(() => {
    const onOpen = (event: Event) => setSettingsTab((event as CustomEvent<SettingsTab>).detail ?? 'voice');
    window.addEventListener(OPEN_SETTINGS_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onOpen);
  }, []);
  const { api: voice } = useVoiceEngine({ gateway: voiceSocket, activeVoiceChannelId: state.activeVoiceChannelId, userId: currentUser.id, settings: voiceSettings, toast: showToast });
  const setActiveVoice = useCallback((id: string | null) => store.update((s) => (s.activeVoiceChannelId === id ? s : { ...s, activeVoiceChannelId: id })), [store]);
  // A call the engine ended itself (refused, disconnected by a moderator, lost) is no longer active.
  useEffect(() => {
    if (!voice.joined && !voice.joining && voice.channelId === null && state.activeVoiceChannelId !== null) setActiveVoice(null);
  }, [voice.joined, voice.joining, voice.channelId, state.activeVoiceChannelId, setActiveVoice]);
  const joinVoiceChannel = (channelId: string) => {
    const target = server ? channelsOf(server).find((c) => c.id === channelId) : undefined;
    if (!target || target.type !== 'voice' || target.canJoinVoice === false) return;
    navigation.selectChannel(channelId);
    setActiveVoice(channelId);
    void voice.join(channelId, target.canSpeakVoice === false);
    if (narrow) setDrawerOpen(false);
  };
  const leaveVoice = () => {
    voice.leave();
    setActiveVoice(null);
  };
  leaveVoiceRef.current = leaveVoice;
  leaveCallWithRef.current = (userId) => {
    if (store.get().activeVoiceChannelId === directCallId(currentUser.id, userId)) leaveVoice();
  };
  endCallsInRef.current = (ids) => {
    if (state.activeVoiceChannelId && ids.includes(state.activeVoiceChannelId)) leaveVoice();
  };
  const lastJoinCue = useRef(0);
  playJoinCueRef.current = () => {
    if (Date.now() - lastJoinCue.current < JOIN_CUE_GAP_MS) return;
    lastJoinCue.current = Date.now();
    playJoinCue(voiceSettings);
  };
  useEffect(() => installAudioUnlock(), []);
  // Profile cards, the friends dialog and the welcome screen.
  const createServerDialog = useCreateServer(serverActions.handleCreateServer);
  // After a roles change: the member's own rights (the server list) and the open server's tags.
  const onRolesChanged = useCallback((serverId: string) => {
    panel.scheduleServerPanelRefresh();
    if (store.get().nav.selectedServerId === serverId) void panel.refreshRoleTags(serverId);
  }, [panel, store]);
  const rolesDialog = useServerRoles(state.servers, onRolesChanged);
  const botDialog = useServerBot(state.servers);
  const selectServerForSettings = useCallback((serverId: string) => {
    if (store.get().nav.selectedServerId !== serverId || placeOf(store.get().nav, store.get().servers).kind !== 'server') navigation.selectServer(serverId);
  }, [store, navigation]);
  const settingsDialog = useServerSettings({ servers: state.servers, selectedServerId: homeMode ? null : nav.selectedServerId, currentUser, friends: state.friends, actions: serverActions, selectServer: selectServerForSettings });
  useAuditLogRequests(store);
  const people = usePeopleLayer({
    store, state, currentUser, showToast, navigate, openCreateServer: createServerDialog.open,
    onFriendsClosed: () => mobileStack.setOverlay({ name: 'none' }),
    openDm: (userId, user) => navigation.openDm(userId, user),
    blockUser: (userId) => void handlers.blockUser(userId),
    unblockUser: (userId) => void handlers.unblockUser(userId),
    reloadConversations: () => void conversationList.loadConversations(),
  });
  openFriendModal.current = people.openFriends;
  // Direct calls (start, answer, decline, end, tones, the call found at start) are the call code's.
  const callUi = useCallShell({
    engine: voice, voiceSocket, currentUser, state, channelsOf, selectedServer: server, selectedChannel: channel, visibleDmUserId,
    settings: voiceSettings, chatSocket, joinVoiceChannel, leaveVoice, setActiveCall: setActiveVoice,
    openDm: (userId) => navigation.openDm(userId), setIncoming: (call) => store.update((s) => ({ ...s, incomingCall: call })),
    openChannel: (id) => void navigation.openChannelById(id), toast: showToast, openProfile: people.openProfile, chatStore: store, localSignals: channelMessages,
  });

  const selectStatus = (status: StatusChoice, customStatus?: string) => handlers.selectStatus(me.current, status, onUserUpdate, customStatus);
  const dmUnreadTotal = Object.values(state.dmUnreads).reduce((a, b) => a + b, 0);

  // The open conversation beside Home's list.
  const directPane = (otherId: string) => {
    const presence = resolvePresence(otherId, dmUser?.status, dmUser?.customStatus, state.onlineIds, state.statuses);
    return callUi.directView(otherId, (
      <DirectConversation
        key={otherId}
        store={store}
        controller={dmMessages}
        setFocusedDm={setFocusedDm}
        userId={otherId}
        user={dmUser}
        presence={presence}
        currentUser={currentUser}
        isFriend={state.friends.some((f) => f.id === otherId)}
        blockedByMe={state.blockedIds.has(otherId)}
        blockedByThem={state.blockedByIds.has(otherId)}
        typing={state.dmTyping.includes(otherId)}
        recording={state.dmRecording.includes(otherId)}
        activity={state.dmActivity[otherId]}
        focus={state.messageFocus}
        callActive={state.activeVoiceChannelId !== null && state.activeVoiceChannelId === directCallId(currentUser.id, otherId)}
        {...(narrow ? { onBack: () => phoneBack.current() } : {})}
        onStartCall={() => callUi.startDirectCall(otherId)}
        onBlock={() => void handlers.blockUser(otherId)}
        onUnblock={() => void handlers.unblockUser(otherId)}
        onAddFriend={() => void handlers.addFriend(otherId)}
        onOpenStickerImport={openStickerImport}
      />
    ));
  };

  const homeList = (
    <HomeConversationList
      store={store}
      controller={dmMessages}
      ready={ready && !state.loading}
      rowsInput={{ conversations: state.conversations, dmUnreads: state.dmUnreads, friends: state.friends, users: state.users, presenceOf }}
      currentUserId={currentUser.id}
      activeUserId={visibleDmUserId}
      hasMore={state.conversationsHasMore}
      loading={!ready}
      loadingMore={conversationList.conversationsLoadingMore}
      mobile={narrow}
      {...(narrow ? { query: { text: mobileQuery, onChange: mobileStack.setQuery }, mute: { userIds: notifications.mutes.dmUserIds, onToggle: notifications.toggleDMMute }, title: t('homeMessenger.sectionChats') } : {})}
      onSelect={(row) => navigation.openDm(row.otherUserId, rowUser(row))}
      onLoadMore={() => void conversationList.loadMoreConversations()}
      onAddFriend={() => people.openFriends('find')}
      friendRequestCount={state.friendRequestCount}
      onOpenRequests={() => navigation.openFriendRequests()}
    />
  );
  let main: React.ReactNode;
  if (state.loading) {
    // The celebration speaks for the first load while it shows; a loader under it would be a second voice.
    const quiet = celebration !== null || (initialServer !== null && !startupCelebration);
    main = (
      <div className={styles.center} data-region="loading">
        {quiet ? null : <BrandLoader variant="launch" title={t('appLayout.loadingSpace')} description={t('appLayout.loadingSpaceSub')} />}
      </div>
    );
  } else if (state.loadError) {
    main = (
      <div className={styles.center} data-region="load-error" role="alert">
        <div className={styles.errorPanel}>
          <span className={styles.errorMark} aria-hidden="true">!</span>
          <h1 className={styles.errorTitle}>{t('appLayout.loadAppFail')}</h1>
          <p className={styles.errorText}>{state.loadError}</p>
          <button type="button" className={styles.primary} onClick={retry}>{t('common.retry')}</button>
        </div>
      </div>
    );
  } else if (people.welcome && !visibleDmUserId) {
    main = people.welcome;
  } else if (visibleDmUserId || homeMode || !server) {
    main = (
      <HomeMessenger
        narrow={narrow}
        conversationOpen={visibleDmUserId !== null}
        list={homeList}
        pane={visibleDmUserId ? directPane(visibleDmUserId) : <HomeView currentUser={currentUser} friends={state.friends} onlineIds={state.onlineIds} statuses={state.statuses} onOpenDm={(id) => navigation.openDm(id)} />}
      />
    );
  } else if (nav.showAudit) {
    main = <AuditLogMain server={server} {...(narrow ? { onMenuClick: () => phoneBack.current() } : {})} />;
  } else if (discussionOpen?.channelId === channel?.id && channel) {
    main = <DiscussionView store={store} discussions={discussions} channelMessages={channelMessages} socket={chatSocket} currentUser={currentUser} users={state.users} typingNames={state.typing[channel.id] ?? NO_NAMES} recordingNames={state.recording[channel.id] ?? NO_NAMES} activityNames={state.activity[channel.id]} canDeleteMessages={server.canDeleteMessages} focus={state.messageFocus} />;
  } else if (channel?.type === 'text') {
    main = <ChannelChat onOpenDiscussion={discussions.openDiscussion} {...(narrow ? { onMenuClick: () => phoneBack.current(), menuVariant: 'back' as const } : {})} headerOnlineCount={server.onlineCount} store={store} controller={channelMessages} socket={chatSocket} channel={channel} currentUser={currentUser} users={state.users} typingNames={state.typing[channel.id] ?? NO_NAMES} recordingNames={state.recording[channel.id] ?? NO_NAMES} activityNames={state.activity[channel.id]} unreadCount={state.channelUnreads[channel.id] ?? 0} canDeleteMessages={server.canDeleteMessages} canPinMessages={server.canPinMessages} roleTags={state.roleTags} focus={state.messageFocus} pollVotes={state.pollVotes} onOpenStickerImport={openStickerImport} />;
  } else if (channel) {
    main = callUi.voiceView(channel, <ChannelChat store={store} controller={channelMessages} socket={chatSocket} channel={channel} currentUser={currentUser} users={state.users} typingNames={state.typing[channel.id] ?? NO_NAMES} recordingNames={state.recording[channel.id] ?? NO_NAMES} activityNames={state.activity[channel.id]} unreadCount={state.channelUnreads[channel.id] ?? 0} canDeleteMessages={server.canDeleteMessages} canPinMessages={server.canPinMessages} roleTags={state.roleTags} focus={state.messageFocus} pollVotes={state.pollVotes} onOpenStickerImport={openStickerImport} />, narrow ? () => setDrawerOpen(true) : undefined);
  } else {
    main = (
      <div className={styles.center} data-region="first-channel">
        <h1 className={styles.errorTitle}>{t('appLayout.firstChannelTitle')}</h1>
        <p className={styles.errorText}>{t('appLayout.firstChannelSub')}</p>
      </div>
    );
  }

  const column = columnOf(place);
  const { notice, connecting } = useShellNotices({ socketStatus: state.socketStatus, voice, activeVoiceChannelId: state.activeVoiceChannelId, selectedChannelId: nav.selectedChannelId, t: (key) => t(key) });
  // A narrow window shows the main area; the sidebar slides over it as a drawer.
  const drawer = narrow && drawerOpen;
  const selectServer = (serverId: string) => {
    // On a narrow window the server's own icon opens its channel list rather than toggling it.
    if (narrow && serverId === nav.selectedServerId && !homeMode) store.update((s) => ({ ...s, nav: { ...s.nav, showChannelSidebar: true } }));
    else navigation.selectServer(serverId);
    if (narrow) setDrawerOpen(true);
  };
  const selectChannel = (channelId: string) => {
    navigation.selectChannel(channelId);
    setDrawerOpen(false);
  };
  const openHome = () => {
    navigation.openFriends();
    setDrawerOpen(false);
  };
  // The sidebars are memoised: their handlers keep one identity across renders.
  const onHome = useHandler(openHome);
  const onSelectServer = useHandler(selectServer);
  const onSelectChannel = useHandler(selectChannel);
  const onCreateChannel = useHandler(serverActions.handleCreateChannel);
  const onOpenServerSettings = useHandler(() => {
    if (server) openServerDialog('settings', server.id);
  });
  const [leaving, setLeaving] = useState<{ server: NonNullable<typeof server>; kind: 'leave' | 'delete' } | null>(null);
  const memberServer = server && !server.preview && state.servers.some((s) => s.id === server.id) ? server : null;
  const onLeaveOrDelete = useHandler(() => {
    if (memberServer) setLeaving({ server: memberServer, kind: memberServer.ownerId === currentUser.id ? 'delete' : 'leave' });
  });
  const currentServerEntry = useMemo(
    () => (memberServer && !homeMode && memberServer.ownerId ? { name: memberServer.name, owned: memberServer.ownerId === currentUser.id } : null),
    [memberServer, homeMode, currentUser.id],
  );
  const [activityCollapsed, setActivityCollapsed] = useState(false);
  const onRetryActivity = useHandler(() => {
    if (server) void panel.retryActivity(server.id);
  });
  const onJoinPreview = useHandler(() => void serverActions.handleJoinPreviewServer());
  const onOpenIslandTarget = useHandler((path: string) => void navigation.openNotificationTarget(path));
  const onJoinVoice = useHandler(joinVoiceChannel);
  const onToggleChannelMute = useHandler(notifications.toggleChannelMute);
  const onSelectStatus = useHandler(selectStatus);
  const onSearchOpenDm = useHandler((userId: string, user: User) => navigation.openDm(userId, user));
  const onPreviewServer = useHandler((serverId: string) => void navigation.handlePreviewServer(serverId));
  const [searchOpen, setSearchOpen] = useState(false);
  const onSearchOpenServer = useHandler((serverId: string) => navigation.selectServer(serverId));
  const onSearchOpenChannel = useHandler((_serverId: string, channelId: string) => void navigation.openChannelById(channelId));
  // Made once per layout change, so the memoised rail is not drawn again on every shell render.
  const railSearch = useMemo(() => (narrow ? <PeopleServerSearch onOpenConversation={onSearchOpenDm} onPreviewServer={onPreviewServer} /> : undefined), [narrow, onSearchOpenDm, onPreviewServer]);
  const openSettings = useCallback(() => setSettingsTab('voice'), []);
  // The phone: one screen at a time from the stack, its back closing an open discussion first.
  const activeServerCall = (() => {
    const id = state.activeVoiceChannelId;
    const home = id && !id.startsWith('dm:') ? serverOfChannel(state.servers, id, null) : undefined;
    const call = home ? channelsOf(home).find((c) => c.id === id) : undefined;
    return call ? { id: call.id, name: call.name } : null;
  })();
  const phoneChannel = (mobileScreen.name === 'channelChat' || mobileScreen.name === 'voice') && server && channel ? channel : null;
  const mobile = useMobileShell({
    active: narrow, ready, store, state, stack: mobileStack, navigation, currentUser, server, visibleChannelId,
    connection: connecting ? (state.socketStatus === 'reconnecting' ? 'reconnecting' : 'connecting') : null,
    mutes: notifications.mutes, toggleChannelMute: notifications.toggleChannelMute, toggleServerMute: notifications.toggleServerMute,
    onRetry: retry, welcome: people.welcome, homeList, peopleSearch: railSearch,
    channelView: phoneChannel && (phoneChannel.type === 'text' || nav.showAudit || discussionOpen) ? main : null,
    dmView: mobileScreen.name === 'dmChat' && visibleDmUserId ? directPane(visibleDmUserId) : null,
    voiceRoom: phoneChannel?.type === 'voice' && server ? {
      channel: phoneChannel, serverName: server.name, mayRecord: server.canRecordVoice === true, occupants: state.voiceOccupancy[phoneChannel.id] ?? [], users: state.users, currentUser,
      stage: voice.joined && voice.channelId === phoneChannel.id && hasStreams(voice)
        ? <MediaStage currentUser={currentUser} users={state.users} engine={voice} theater={false} focusRequest={null} annotationChannelId={phoneChannel.id} />
        : null,
      onJoin: () => joinVoiceChannel(phoneChannel.id), onLeave: leaveVoice,
    } : null,
    onOpenAdmin: currentUser.role === 'admin' ? onAdminOpen : undefined,
    onOpenSettings: setSettingsTab, onOpenFriends: () => people.openFriends('find'), onCreateServer: createServerDialog.open, onLogout, onUserUpdate,
    closeDrawer: closeDrawer,
    callChannel: activeServerCall,
  });
  const mobileBack = discussionOpen ? discussions.closeDiscussion : mobile.onBack;
  phoneBack.current = mobileBack ?? (() => undefined);
  const voicebar = callBarShown(voice, channel?.type === 'voice' && visibleChannelId === channel.id);
  return (
    <VoiceProvider value={voice}>
    <ProfileOpenerProvider value={people.openProfile}>
    <EdgeBackGesture className={styles.gestureRoot} screen={narrow ? mobileScreen.name : undefined} overlay={narrow ? mobileOverlay.name : undefined} voicebar={voicebar} onBack={narrow ? mobileBack : null}>
    <div className={styles.frame} data-region="shell" data-socket={state.socketStatus} data-connecting={connecting ? 'true' : undefined} data-layout={narrow ? 'narrow' : 'wide'} data-drawer={drawer ? 'open' : 'closed'}>
      {notice ? <NetworkNotice notice={notice} onRefresh={() => relaunchApp()} /> : null}
      <MediaIsland visibleChannelId={visibleChannelId} visibleDmUserId={visibleDmUserId} onOpenTarget={onOpenIslandTarget} />
      {narrow ? <main className={styles.phoneMain} data-region="main" data-channel={visibleChannelId ?? undefined} data-dm={visibleDmUserId ?? undefined}>{mobile.view}</main> : (<>
      <ServerRail
        servers={state.servers}
        selectedServerId={nav.selectedServerId}
        homeActive={homeMode}
        unreads={state.channelUnreads}
        visibleChannelId={visibleChannelId}
        mutes={notifications.mutes}
        dmUnreadTotal={dmUnreadTotal}
        friendRequestCount={state.friendRequestCount}
        onHome={onHome}
        onSelect={onSelectServer}
        onCreateServer={createServerDialog.open}
        onAdmin={currentUser.role === 'admin' ? onAdminOpen : undefined}
        search={railSearch}
      />
      {drawer ? <button type="button" className={styles.backdrop} aria-label={t('common.close')} onClick={() => setDrawerOpen(false)} data-region="drawer-backdrop" /> : null}
      <div className={styles.sidebar} data-column={column}>
        <GlobalSearch open={searchOpen} onOpenChange={setSearchOpen} enabled={!narrow} source={store} currentUser={currentUser} onOpenConversation={onSearchOpenDm} onPreviewServer={onPreviewServer} onOpenServer={onSearchOpenServer} onOpenChannel={onSearchOpenChannel} />
        {server && column === 'channels' ? (
          <ChannelSidebar server={server} selectedChannelId={nav.selectedChannelId} unreads={state.channelUnreads} onSelect={onSelectChannel} voiceOccupancy={state.voiceOccupancy} activeVoiceChannelId={state.activeVoiceChannelId} currentUserId={currentUser.id} onCreateChannel={onCreateChannel} onVoiceChannelJoin={onJoinVoice} speakingUserIds={voice.speakingUserIds} roleTags={state.roleTags} mutedChannelIds={notifications.mutes.channelIds} onToggleChannelMute={onToggleChannelMute} onOpenServerSettings={onOpenServerSettings} />
        ) : column === 'home' ? (
          <div className={styles.channels} data-region="home-sidebar">
            <header className={styles.channelsHead}>
              <h2 className={styles.serverName}>{t('serverSidebar.home')}</h2>
              <p className={styles.serverSub}>{t('serverSidebar.homeSub')}</p>
            </header>
          </div>
        ) : (
          // The list is closed: its place stays empty, so the user panel keeps to the bottom.
          <div className={styles.channels} data-region="channels-closed" />
        )}
        <UserPanel user={currentUser} onSelectStatus={onSelectStatus} onLogout={onLogout} onOpenSettings={openSettings} onOpenAdmin={onAdminOpen} currentServer={currentServerEntry} onLeaveOrDeleteServer={onLeaveOrDelete} />
      </div>
      <main className={styles.main} data-region="main" data-channel={visibleChannelId ?? undefined} data-dm={visibleDmUserId ?? undefined}>{main}</main>
      {server && !homeMode && !state.loading ? <ActivitySidebarSlot server={server} activity={state.serverActivity} stats={state.serverStats} roleTags={state.roleTags} onlineIds={state.onlineIds} users={state.users} statuses={state.statuses} collapsed={activityCollapsed} onCollapsedChange={setActivityCollapsed} onRetry={onRetryActivity} /> : null}
      </>)}
      {server?.preview && !memberServer && !state.loading ? <PreviewBanner name={server.name} joining={state.joiningPreview} onJoin={onJoinPreview} /> : null}
      {leaving ? (
        <LeaveServerDialog
          name={leaving.server.name}
          kind={leaving.kind}
          onConfirm={() => (leaving.kind === 'delete' ? serverActions.handleDeleteServer(leaving.server) : serverActions.handleLeaveServer(leaving.server))}
          onClose={() => setLeaving(null)}
        />
      ) : null}
      {celebration ? <BrandCelebration title={celebration.title} description={celebration.description} onDismiss={dismissCelebration} persistent={celebration.persistent ?? false} closing={celebrationClosing} /> : null}
      {settingsTab ? <SettingsModal settings={voiceSettings} onChange={changeVoiceSettings} onClose={closeSettings} currentUser={currentUser} onUserUpdate={onUserUpdate} initialTab={settingsTab} /> : null}
      {callUi.overlays}
      <PushPrompt />
      <PermissionDoctorHost />
      {people.overlays}
      {createServerDialog.overlay}
      {rolesDialog}
      {botDialog}
      {settingsDialog}
    </div>
    </EdgeBackGesture>
    </ProfileOpenerProvider>
    </VoiceProvider>
  );
}
