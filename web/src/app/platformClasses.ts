// The desktop shell's operating system decides the window chrome: a shell with native decorations
// (macOS, and Linux here) keeps them; another gets our own title bar in its own React root.

import { desktopPlatform, type DesktopPlatform } from '../core/shell';
import type { DesktopOsGuess } from './environment';

export type ChromePlan = 'android' | 'native' | 'custom';

/** The platform the page acts on: the shell's answer, else a guess that only trusts macOS. */
export async function resolvePlatform(ask: () => Promise<DesktopPlatform>, guess: DesktopOsGuess): Promise<DesktopPlatform> {
  try {
    return await ask();
  } catch {
    return guess === 'macos' ? 'macos' : 'unknown';
  }
}

/** Native decorations stay on macOS and on Linux; everywhere else the page draws its own title bar. */
export function chromePlan(platform: DesktopPlatform): Exclude<ChromePlan, 'android'> {
  return platform === 'macos' || platform === 'linux' ? 'native' : 'custom';
}

let resolved: Promise<DesktopPlatform> | undefined;

/** The platform as the boot resolved it; other features gate native extras on it. */
export function shellPlatform(): Promise<DesktopPlatform> {
  return resolved ?? Promise.resolve('unknown');
}

/**
 * Sets the html classes for the shell's platform and, where the page draws its own chrome, mounts
 * the title bar through `mountTitleBar`. Never fails.
 */
export async function startPlatformClasses(guess: DesktopOsGuess, mountTitleBar: () => void): Promise<ChromePlan> {
  const root = document.documentElement;
  if (/android/iu.test(navigator.userAgent ?? '')) {
    root.classList.add('is-android');
    return 'android';
  }
  resolved = resolvePlatform(desktopPlatform, guess);
  const plan = chromePlan(await resolved);
  if (plan === 'native') {
    root.classList.add('is-desktop-shell', 'is-macos-desktop');
  } else {
    root.classList.add('is-desktop-shell');
    mountTitleBar();
  }
  return plan;
}
