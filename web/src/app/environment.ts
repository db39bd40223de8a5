// Facts about the setting the page runs in, read once when the entry script starts. None of them
// can change without a reload, so they are plain values rather than state.

import { LEGACY_SOCKET_OVERRIDE, SITE_ORIGIN } from '../core/config';
import { isDesktopMode, serviceOrigin } from '../core/http/origin';
import { isMobileLayout } from '../core/viewport/mobileViewport';

export type DesktopOsGuess = 'windows' | 'macos' | 'linux' | 'unknown';

/** The operating system as the user agent and `navigator.platform` tell it. */
export function guessDesktopOs(userAgent: string, platform: string): DesktopOsGuess {
  const text = `${userAgent} ${platform}`.toLowerCase();
  if (text.includes('windows') || text.includes('win32') || text.includes('win64')) return 'windows';
  if (text.includes('macintosh') || text.includes('mac os x') || text.includes('macintel')) return 'macos';
  if (text.includes('linux')) return 'linux';
  return 'unknown';
}

/** The realtime socket address derived from the service origin, unless a valid override is set. */
export function legacySocketAddress(origin: string, override: string = LEGACY_SOCKET_OVERRIDE): string {
  if (/^wss?:\/\/[^/]/iu.test(override)) return override;
  return `${origin.replace(/^http/iu, 'ws')}/api/ws`;
}

function hasWindow(): boolean {
  return typeof window !== 'undefined';
}

export const desktopMode: boolean = isDesktopMode();

export const desktopOsGuess: DesktopOsGuess = hasWindow()
  ? guessDesktopOs(navigator.userAgent ?? '', navigator.platform ?? '')
  : 'unknown';

export const siteOrigin: string = desktopMode || !hasWindow() ? SITE_ORIGIN : location.origin;

export const socketAddress: string = legacySocketAddress(serviceOrigin());

export const desktopRelease = {
  enabled: desktopMode && desktopOsGuess === 'windows',
  installer: 'nsis',
  updaterPlatform: 'windows-x86_64',
  stableDownloadName: 'Quorvale-Setup-x64.exe',
} as const;

/** The overlay window's owner id, from `?annotation=`; only the desktop app has an overlay. */
export const overlayOwner: string | null = (() => {
  if (!desktopMode || !hasWindow()) return null;
  const value = new URLSearchParams(location.search).get('annotation');
  return value === null ? null : value;
})();

function matches(query: string): boolean {
  try {
    return window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

export function isStandalone(): boolean {
  if (!hasWindow()) return false;
  return matches('(display-mode: standalone)') || (navigator as { standalone?: boolean }).standalone === true;
}

/** An installed web app opened from a phone's or tablet's home screen. */
export const mobilePwaLaunch: boolean = (() => {
  if (!hasWindow() || !isStandalone()) return false;
  return navigator.maxTouchPoints > 0 || matches('(hover: none), (pointer: coarse), (any-pointer: coarse)') || isMobileLayout();
})();
