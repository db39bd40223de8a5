import { SERVICE_ORIGIN } from '../config';
import { isDesktopShell } from '../shell';

const ASSET_PROTOCOL = 'quorvale:';

/** The desktop application's pages: the shell's bridge is there, or the page came from its scheme. */
export function isDesktopMode(): boolean {
  if (isDesktopShell()) return true;
  return typeof location !== 'undefined' && location.protocol === ASSET_PROTOCOL;
}

/** The service the client talks to: fixed in the desktop app, the page's own origin on the web. */
export function serviceOrigin(): string {
  if (isDesktopMode() || typeof location === 'undefined') return SERVICE_ORIGIN;
  return location.origin;
}

export function apiBase(): string {
  return `${serviceOrigin()}/api`;
}
