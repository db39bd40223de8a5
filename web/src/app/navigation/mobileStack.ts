// The phone's screen stack: which screen shows, what lies over it, the home search text and the
// home header's collapse, and the browser history entries that mirror the stack so the system's
// back (and the edge swipe) walks it. Which entries a move writes is planned in mobileHistory.ts.

import { createStore, type Store } from '../shell/store';
import {
  mobileUrlForm, planMobileMove, readMobileEntry, rebuildStack, sameScreen,
  type MobileScreen, type PlannedEntry,
} from './mobileHistory';

export type MobileOverlay = { name: 'none' } | { name: 'friendModal'; tab: string };

export interface MobileNavState {
  screen: MobileScreen;
  overlay: MobileOverlay;
  /** The home search text (also the server screen's). */
  query: string;
  /** The home header folded away while the list is scrolled. */
  collapsed: boolean;
}

export interface MobileStackDeps {
  /** The readable path of a screen, "/" when it has none. */
  pathOf(screen: MobileScreen): string;
  serverOfChannel(channelId: string): string | undefined;
}

const NO_OVERLAY: MobileOverlay = { name: 'none' };
export const HOME_SCREEN: MobileScreen = { name: 'home' };

/** The screen a mobile address form names; a channel no loaded server holds is none. */
export function screenOfMobileAddress(search: string, serverOfChannel: (channelId: string) => string | undefined): MobileScreen | null {
  const query = new URLSearchParams(search);
  const dm = query.get('mobile-dm');
  if (dm) return { name: 'dmChat', userId: dm };
  const server = query.get('mobile-server');
  if (server) return { name: 'serverChannels', serverId: server };
  const channel = query.get('mobile-channel');
  if (channel) {
    const serverId = serverOfChannel(channel);
    return serverId ? { name: 'channelChat', serverId, channelId: channel } : null;
  }
  const voice = query.get('mobile-voice');
  if (voice) return { name: 'voice', channelId: voice };
  const named = query.get('mobile-screen');
  if (named === 'servers' || named === 'profile') return { name: named };
  return null;
}

export function createMobileStack(deps: MobileStackDeps) {
  const store: Store<MobileNavState> = createStore<MobileNavState>({ screen: HOME_SCREEN, overlay: NO_OVERLAY, query: '', collapsed: false });
  let seeded = false;

  const addressOf = (screen: MobileScreen): string => {
    const path = deps.pathOf(screen);
    return path === '/' ? mobileUrlForm(screen) : path;
  };
  const write = (plan: readonly PlannedEntry[], lastPath?: string) => {
    plan.forEach(({ op, entry }, index) => {
      const path = index === plan.length - 1 && lastPath ? lastPath : addressOf(entry.screen);
      if (op === 'push') history.pushState(entry, '', path);
      else history.replaceState(entry, '', path);
    });
  };
  /** Every screen change closes what lay over the old one. */
  const show = (screen: MobileScreen) => store.update((s) => (sameScreen(s.screen, screen) && s.overlay.name === 'none' ? s : { ...s, screen, overlay: NO_OVERLAY }));

  return {
    store,
    screen: () => store.get().screen,
    /** Shows a screen at once and, once the history is seeded, writes the entries of the move. */
    navigate(screen: MobileScreen, mode: 'push' | 'replace' = 'push', path?: string) {
      const from = readMobileEntry(history.state)?.screen ?? null;
      show(screen);
      if (seeded) write(planMobileMove(from, screen, mode, deps.serverOfChannel), path);
    },
    /** A notification's screen always sits on a fresh stack, so back from it reaches its parent. */
    openNotificationScreen(screen: MobileScreen, path?: string) {
      show(screen);
      if (seeded) write(rebuildStack(screen, deps.serverOfChannel), path);
    },
    /**
     * Once, when the first load has finished: a fresh stack home → parent → target is written over
     * the page's history. An entry this page finds already marked (a reload, a restored tab) says
     * nothing of the entries below it, which may belong to an earlier page: back from the target
     * must reach its parent on this page, so the stack is built again rather than planned from it.
     */
    seed(target: MobileScreen) {
      if (seeded) return;
      seeded = true;
      write(rebuildStack(target, deps.serverOfChannel));
      show(target);
    },
    seeded: () => seeded,
    /** A history entry's screen shown again (back and forward); search and collapse start over. */
    restore(screen: MobileScreen) {
      show(screen);
      store.update((s) => (s.query === '' && !s.collapsed ? s : { ...s, query: '', collapsed: false }));
    },
    /** Writes a screen over the current entry without showing anything else. */
    replaceEntry(screen: MobileScreen) {
      write(planMobileMove(null, screen, 'replace', deps.serverOfChannel));
    },
    /** Goes back one entry when the current one is a mobile screen above home. */
    consumeMobileHistoryBack(): boolean {
      const entry = readMobileEntry(history.state);
      if (!entry || entry.depth <= 0) return false;
      history.back();
      return true;
    },
    setOverlay(overlay: MobileOverlay) {
      store.update((s) => ({ ...s, overlay }));
    },
    setQuery(query: string) {
      store.update((s) => (s.query === query ? s : { ...s, query }));
    },
    setCollapsed(collapsed: boolean) {
      store.update((s) => (s.collapsed === collapsed ? s : { ...s, collapsed }));
    },
  };
}

export type MobileStack = ReturnType<typeof createMobileStack>;
