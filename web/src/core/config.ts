// Build-time settings of the web client. Everything that differs between a release build and a
// test build pointed at the loopback fake service is read here and nowhere else.

const DEFAULT_SERVICE_ORIGIN = 'https://quorvale.app';

function originSetting(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim();
  // A trailing slash would double up when paths such as "/api" are appended.
  return trimmed ? trimmed.replace(/\/+$/, '') : fallback;
}

/** Origin of the service that the desktop app talks to (release: the production service). */
export const SERVICE_ORIGIN: string = originSetting(
  import.meta.env.VITE_SERVICE_ORIGIN,
  DEFAULT_SERVICE_ORIGIN,
);

/** Base of the client's own static files; a CDN address in deployments that use one. */
export const ASSET_BASE: string = import.meta.env.VITE_ASSET_BASE?.trim() || '/';

/** Base of the public CDN for avatars, server icons and stickers; "/" means there is none. */
export const CDN_BASE: string = import.meta.env.VITE_CDN_BASE?.trim() || '/';

/** The no-reply address the service's mail is sent from; the sign-up hints tell people to look for it. */
export const MAIL_SENDER: string = import.meta.env.VITE_MAIL_SENDER?.trim() || 'no-reply@quorvale.app';

/** The public web site the desktop app links to; on the web the page's own origin is used instead. */
export const SITE_ORIGIN: string = originSetting(import.meta.env.VITE_SITE_ORIGIN, 'https://quorvale.app');

/** A `next` address after a Telegram login is followed only to this domain or its subdomains. */
export const SITE_DOMAIN: string = (import.meta.env.VITE_SITE_DOMAIN?.trim() || 'quorvale.app').toLowerCase();

/** Telegram's Web App script; tests point it at a stub of their own. */
export const TELEGRAM_WEB_APP_SCRIPT: string =
  import.meta.env.VITE_TELEGRAM_WEB_APP_SCRIPT?.trim() || 'https://telegram.org/js/telegram-web-app.js?63';

/** An absolute ws:// or wss:// address that replaces the derived realtime socket address; empty in this build. */
export const LEGACY_SOCKET_OVERRIDE: string = import.meta.env.VITE_LEGACY_SOCKET_URL?.trim() ?? '';

/**
 * Where realtime sockets are opened when discovery leaves an endpoint on its built-in path: a public
 * base, an API address, and a second origin to try when the first cannot be reached. None is set in
 * this build; the fallback counts only when its switch reads "true".
 */
export const SOCKET_ORIGIN_SETTINGS = {
  publicBaseUrl: originSetting(import.meta.env.VITE_PUBLIC_BASE_URL, ''),
  apiUrl: originSetting(import.meta.env.VITE_API_URL, ''),
  fallbackBaseUrl: originSetting(import.meta.env.VITE_ORIGIN_FALLBACK_BASE_URL, ''),
  fallbackSwitch: import.meta.env.VITE_ORIGIN_FALLBACK_ENABLED?.trim() ?? '',
} as const;
