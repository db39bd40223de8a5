// The shell's side of the people features: which profile card and friends dialog are open, what
// the welcome screen needs, and what happens in the shell when a friend request is accepted.

import { lazy, Suspense, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { User } from '../../core/records/user';
import type { AnchorRect } from '../../social/cardPlacement';
import type { FriendModalTab } from '../../social/FriendModal';
import { friendModalCalls, loadProfile, sendFriendRequest } from '../../social/peopleCalls';
import { ProfileCard } from '../../social/ProfileCard';
import type { OpenProfile } from '../../social/ProfileOpener';
import { rememberDismissed, wasDismissed, WelcomeScreen } from '../../social/WelcomeScreen';
import { siteOrigin } from '../environment';
import type { ShellState } from '../shell/state';
import type { Store } from '../shell/store';

// The dialog is loaded on first use.
const FriendModal = lazy(() => import('../../social/FriendModal').then((m) => ({ default: m.FriendModal })));

export interface PeopleLayerInputs {
  store: Store<ShellState>;
  state: Omit<ShellState, 'channelMessages' | 'dmMessages' | 'discussion'>;
  currentUser: User;
  openDm: (userId: string, user?: User) => void;
  blockUser: (userId: string) => void;
  unblockUser: (userId: string) => void;
  reloadConversations: () => void;
  navigate: (path: string) => void;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  openCreateServer: () => void;
  /** The friends dialog closed, so nothing named lies over the phone's screen any longer. */
  onFriendsClosed?: () => void;
}

interface CardTarget {
  userId: string;
  anchor: Element | null;
  rect: AnchorRect;
  /** Each opening reads the profile anew. */
  opening: number;
}

function rectOf(anchor: Element | null): AnchorRect {
  const box = anchor?.getBoundingClientRect();
  // Without an anchor the card opens at the window's middle.
  return box && box.width + box.height > 0 ? { left: box.left, top: box.top, right: box.right } : { left: window.innerWidth / 2, top: window.innerHeight / 3, right: window.innerWidth / 2 };
}

export function usePeopleLayer(i: PeopleLayerInputs) {
  const [card, setCard] = useState<CardTarget | null>(null);
  const [friendsTab, setFriendsTab] = useState<FriendModalTab | null>(null);
  const [dismissed, setDismissed] = useState(() => wasDismissed(i.currentUser.id));
  useEffect(() => setDismissed(wasDismissed(i.currentUser.id)), [i.currentUser.id]);

  const openProfile: OpenProfile = useCallback((userId, anchor) => {
    // The pressed element, else whatever holds the focus (a popover's button that is about to go).
    const from = anchor ?? (document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null);
    setCard((old) => ({ userId, anchor: from, rect: rectOf(from), opening: (old?.opening ?? 0) + 1 }));
  }, []);
  const openFriends = useCallback((tab: FriendModalTab) => setFriendsTab(tab), []);

  const { state } = i;
  const onAccepted = (friend: User) => {
    i.store.update((s) => ({
      ...s,
      friendRequestCount: Math.max(0, s.friendRequestCount - 1),
      friends: s.friends.some((f) => f.id === friend.id) ? s.friends : [...s.friends, friend],
    }));
    setFriendsTab(null);
    i.openDm(friend.id, friend);
    i.reloadConversations();
  };

  const users = useMemo(() => [...state.users, ...state.friends.filter((f) => !state.users.some((u) => u.id === f.id))], [state.users, state.friends]);
  const { nav } = state;
  const showWelcome = !dismissed && state.servers.length === 0 && state.conversations.length === 0 && state.friends.length === 0
    && nav.selectedServerId === null && nav.activeDmUserId === null && !nav.showFriends;

  const welcome: ReactNode = showWelcome ? (
    <WelcomeScreen
      name={i.currentUser.nickname || i.currentUser.username}
      onAddFriend={() => setFriendsTab('find')}
      onCreateServer={i.openCreateServer}
      onJoinInvite={(path) => i.navigate(path)}
      onDismiss={() => {
        rememberDismissed(i.currentUser.id);
        setDismissed(true);
      }}
    />
  ) : null;

  const overlays = (
    <>
      {card ? (
        <ProfileCard
          key={`${card.userId}:${card.opening}`}
          userId={card.userId}
          currentUser={i.currentUser}
          knownUsers={users}
          anchor={card.anchor}
          anchorRect={card.rect}
          roleTag={state.roleTags.get(card.userId)}
          onlineIds={state.onlineIds}
          statuses={state.statuses}
          isFriend={state.friends.some((f) => f.id === card.userId)}
          isBlocked={state.blockedIds.has(card.userId)}
          loadProfile={loadProfile}
          sendFriendRequest={sendFriendRequest}
          onClose={() => setCard(null)}
          onOpenConversation={(userId, user) => {
            setCard(null);
            i.openDm(userId, user);
          }}
          onBlock={i.blockUser}
          onUnblock={i.unblockUser}
          showToast={i.showToast}
        />
      ) : null}
      {friendsTab ? (
        <Suspense fallback={null}>
          <FriendModal
            initialTab={friendsTab}
            incoming={state.pendingFriendRequest}
            calls={friendModalCalls}
            origin={siteOrigin}
            onClose={() => {
              setFriendsTab(null);
              i.onFriendsClosed?.();
            }}
            onAccepted={onAccepted}
            showToast={i.showToast}
          />
        </Suspense>
      ) : null}
    </>
  );

  return { openProfile, openFriends, welcome, overlays };
}
