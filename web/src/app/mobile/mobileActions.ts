// The phone's own moves: its back action (button and edge swipe) and its three tabs. They sit
// over the shell's navigation and the screen stack, so a move by a tab, a back or a link writes
// the same history entries.

import type { Navigation } from '../navigation/navigation';
import { HOME_SCREEN, type MobileStack } from '../navigation/mobileStack';
import { EMPTY_NAV, type ShellState } from '../shell/state';
import type { Store } from '../shell/store';

export type MobileTab = 'dms' | 'servers' | 'profile';

export interface MobileActionsDeps {
  store: Store<ShellState>;
  stack: MobileStack;
  navigation: Navigation;
  /** Closes the channel drawer. */
  closeDrawer(): void;
}

export function createMobileActions({ store, stack, navigation, closeDrawer }: MobileActionsDeps) {
  const setNav = (nav: ShellState['nav']) => store.update((s) => ({ ...s, nav, messageFocus: null }));
  const tidy = () => {
    stack.setCollapsed(false);
    closeDrawer();
    store.update((s) => (s.nav.showAudit ? { ...s, nav: { ...s.nav, showAudit: false } } : s));
  };

  /** Back one screen: through the history when the stack has an entry to go back to, else to the parent. */
  const handleMobileChatBack = () => {
    tidy();
    if (stack.consumeMobileHistoryBack()) return;
    const screen = stack.screen();
    if (screen.name === 'channelChat' || screen.name === 'voice') {
      const serverId = screen.name === 'channelChat' ? screen.serverId : navigation.serverIdOfChannel(screen.channelId);
      if (serverId) {
        const { nav } = store.get();
        stack.navigate({ name: 'serverChannels', serverId }, 'replace');
        setNav({ ...EMPTY_NAV, previewServer: nav.previewServer?.id === serverId ? nav.previewServer : null, selectedServerId: serverId });
        return;
      }
    }
    stack.navigate(HOME_SCREEN, 'replace', '/');
    setNav({ ...EMPTY_NAV, showFriends: true });
  };

  const openMobileTab = (tab: MobileTab) => {
    tidy();
    const state = store.get();
    if (tab === 'dms') {
      stack.navigate(HOME_SCREEN);
      setNav({ ...EMPTY_NAV, showFriends: true });
      return;
    }
    if (tab === 'profile') {
      stack.navigate({ name: 'profile' });
      setNav({ ...state.nav, activeDmUserId: null });
      return;
    }
    const serverId = state.nav.selectedServerId ?? state.servers[0]?.id ?? null;
    if (!serverId) {
      stack.navigate({ name: 'servers' });
      setNav({ ...state.nav, activeDmUserId: null, showFriends: false });
      return;
    }
    stack.navigate({ name: 'serverChannels', serverId });
    setNav({ ...EMPTY_NAV, previewServer: state.nav.previewServer?.id === serverId ? state.nav.previewServer : null, selectedServerId: serverId });
  };

  return { handleMobileChatBack, openMobileTab };
}

export type MobileActions = ReturnType<typeof createMobileActions>;
