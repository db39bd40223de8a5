// The mobile layout keeps a stack of screens in the browser's own history, so the system back
// gesture walks it. Which entries to write for a move is decided here, as data.

export type MobileScreen =
  | { name: 'home' }
  | { name: 'servers' }
  | { name: 'profile' }
  | { name: 'serverChannels'; serverId: string }
  | { name: 'channelChat'; serverId: string; channelId: string }
  | { name: 'dmChat'; userId: string }
  | { name: 'voice'; channelId: string };

export const MOBILE_MARKER = 'quorvale-mobile-v4';

export interface MobileEntry {
  marker: typeof MOBILE_MARKER;
  depth: number;
  screen: MobileScreen;
}

export interface PlannedEntry {
  op: 'push' | 'replace';
  entry: MobileEntry;
}

const HOME: MobileScreen = { name: 'home' };

export function screenDepth(screen: MobileScreen): number {
  if (screen.name === 'home') return 0;
  return screen.name === 'channelChat' || screen.name === 'voice' ? 2 : 1;
}

export function sameScreen(a: MobileScreen, b: MobileScreen): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The screen one step up; `serverOfChannel` finds the server of a voice channel. */
export function parentScreen(screen: MobileScreen, serverOfChannel: (channelId: string) => string | undefined): MobileScreen | null {
  switch (screen.name) {
    case 'home':
      return null;
    case 'channelChat':
      return { name: 'serverChannels', serverId: screen.serverId };
    case 'voice': {
      const serverId = serverOfChannel(screen.channelId);
      return serverId ? { name: 'serverChannels', serverId } : HOME;
    }
    default:
      return HOME;
  }
}

function entryOf(screen: MobileScreen): MobileEntry {
  return { marker: MOBILE_MARKER, depth: screenDepth(screen), screen };
}

const isText = (value: unknown): value is string => typeof value === 'string';

/** The history state as a mobile entry, or null when it is none (an invalid depth reads as 0). */
export function readMobileEntry(state: unknown): MobileEntry | null {
  if (typeof state !== 'object' || state === null) return null;
  const raw = state as { marker?: unknown; depth?: unknown; screen?: unknown };
  if (raw.marker !== MOBILE_MARKER || typeof raw.screen !== 'object' || raw.screen === null) return null;
  const s = raw.screen as Record<string, unknown>;
  let screen: MobileScreen | null = null;
  switch (s.name) {
    case 'home':
    case 'servers':
    case 'profile':
      screen = { name: s.name };
      break;
    case 'serverChannels':
      if (isText(s.serverId)) screen = { name: 'serverChannels', serverId: s.serverId };
      break;
    case 'channelChat':
      if (isText(s.serverId) && isText(s.channelId)) screen = { name: 'channelChat', serverId: s.serverId, channelId: s.channelId };
      break;
    case 'dmChat':
      if (isText(s.userId)) screen = { name: 'dmChat', userId: s.userId };
      break;
    case 'voice':
      if (isText(s.channelId)) screen = { name: 'voice', channelId: s.channelId };
      break;
  }
  if (!screen) return null;
  const depth = typeof raw.depth === 'number' && Number.isInteger(raw.depth) && raw.depth >= 0 ? raw.depth : 0;
  return { marker: MOBILE_MARKER, depth, screen };
}

/**
 * The entries that take the history from `current` to `target`. Replace mode, the same screen, a
 * top-level target or a sibling replace in place; a child of the current screen is pushed; any
 * other move rebuilds the stack home → parent → target, so back always reaches the parent.
 */
export function planMobileMove(
  current: MobileScreen | null,
  target: MobileScreen,
  mode: 'push' | 'replace',
  serverOfChannel: (channelId: string) => string | undefined,
): PlannedEntry[] {
  const replace = (s: MobileScreen): PlannedEntry => ({ op: 'replace', entry: entryOf(s) });
  const push = (s: MobileScreen): PlannedEntry => ({ op: 'push', entry: entryOf(s) });
  if (mode === 'replace') return [replace(target)];
  const targetParent = parentScreen(target, serverOfChannel);
  if (current && sameScreen(current, target)) return [replace(target)];
  if (!targetParent) return [replace(target)];
  if (current && sameScreen(current, targetParent)) return [push(target)];
  const currentParent = current ? parentScreen(current, serverOfChannel) : null;
  if (currentParent && sameScreen(currentParent, targetParent)) return [replace(target)];
  return rebuildStack(target, serverOfChannel);
}

/** A fresh stack: home, the target's parent unless that is home, then the target. */
export function rebuildStack(target: MobileScreen, serverOfChannel: (channelId: string) => string | undefined): PlannedEntry[] {
  const plan: PlannedEntry[] = [{ op: 'replace', entry: entryOf(HOME) }];
  if (target.name === 'home') return plan;
  const parent = parentScreen(target, serverOfChannel);
  if (parent && parent.name !== 'home') plan.push({ op: 'push', entry: entryOf(parent) });
  plan.push({ op: 'push', entry: entryOf(target) });
  return plan;
}

/** The address of a screen that has no readable path. */
export function mobileUrlForm(screen: MobileScreen): string {
  switch (screen.name) {
    case 'dmChat':
      return `/?mobile-dm=${encodeURIComponent(screen.userId)}`;
    case 'serverChannels':
      return `/?mobile-server=${encodeURIComponent(screen.serverId)}`;
    case 'channelChat':
      return `/?mobile-channel=${encodeURIComponent(screen.channelId)}`;
    case 'voice':
      return `/?mobile-voice=${encodeURIComponent(screen.channelId)}`;
    case 'servers':
    case 'profile':
      return `/?mobile-screen=${screen.name}`;
    case 'home':
      return '/';
  }
}
