// Where a Telegram login may send the user afterwards, and how the address of the mini-games page
// is built. Pure functions of their inputs, so the rules can be tested as tables.

export const MINI_GAMES_PATH = '/quorvale-mini-games/';

/**
 * The `next` query parameter, when it is safe to follow: https, and the site's own domain or one of
 * its subdomains. A host that merely ends with the domain's letters ("evilquorvale.app") is not one.
 */
export function acceptedNext(raw: string | null, pageOrigin: string, siteDomain: string): URL | null {
  if (raw === null || raw.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(raw, pageOrigin);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:') return null;
  const host = url.hostname.toLowerCase();
  const domain = siteDomain.toLowerCase().replace(/^\.+/u, '');
  if (domain === '') return null;
  return host === domain || host.endsWith(`.${domain}`) ? url : null;
}

/** The 32 lower-case hex digits of a same-origin `/invite/<token>` address, else null. */
export function inviteTokenOf(url: URL, pageOrigin: string): string | null {
  if (url.origin !== pageOrigin) return null;
  const match = /^\/invite\/([0-9a-f]{32})$/u.exec(url.pathname);
  return match ? match[1]! : null;
}

/** True when the address is the mini-games page of this origin (with or without its slash). */
export function isMiniGamesTarget(url: URL, pageOrigin: string): boolean {
  return url.origin === pageOrigin && (url.pathname === MINI_GAMES_PATH || url.pathname === MINI_GAMES_PATH.slice(0, -1));
}

export interface MiniGamesInput {
  /** Where to go; anything but this origin's mini-games page becomes the default page. */
  target: URL | null;
  pageOrigin: string;
  /** The fragment of the current page, with or without its "#". */
  currentHash: string;
  /** Telegram's Web App values, when the object exists. */
  telegram?: { initData?: unknown; version?: unknown; platform?: unknown } | undefined;
  casinoAuthToken?: string | undefined;
}

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The full address of the mini-games page carrying the Telegram launch data in its fragment. */
export function miniGamesUrl({ target, pageOrigin, currentHash, telegram, casinoAuthToken }: MiniGamesInput): string {
  const url = target && isMiniGamesTarget(target, pageOrigin) ? new URL(target.href) : new URL(MINI_GAMES_PATH, pageOrigin);
  url.pathname = MINI_GAMES_PATH;
  const params = new URLSearchParams(url.hash.replace(/^#/u, ''));
  const current = new URLSearchParams(currentHash.replace(/^#/u, ''));
  for (const [name, value] of current) {
    if (name.startsWith('tgWebApp') && !params.has(name)) params.set(name, value);
  }
  const fromTelegram: Array<[string, unknown]> = [
    ['tgWebAppData', telegram?.initData],
    ['tgWebAppVersion', telegram?.version],
    ['tgWebAppPlatform', telegram?.platform],
  ];
  for (const [name, value] of fromTelegram) {
    const text = trimmed(value);
    if (text !== '' && !params.has(name)) params.set(name, text);
  }
  const initData = trimmed(telegram?.initData);
  if (initData !== '') params.set('dravnTelegramInitData', initData);
  if (casinoAuthToken) params.set('dravnMiniGamesAuth', casinoAuthToken);
  const fragment = params.toString();
  url.hash = fragment === '' ? '' : fragment;
  return url.href;
}
