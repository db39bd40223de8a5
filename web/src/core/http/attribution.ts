// Where a sign-up came from, for the service's statistics: sent on sign-up, on Telegram sign-in
// and when a hand-off link is redeemed.

export type AttributionSource = 'mini_app' | 'community' | 'telegram_link' | 'landing' | 'product';

interface TelegramWebApp {
  initData?: unknown;
}

declare global {
  interface Window {
    Telegram?: { WebApp?: TelegramWebApp };
  }
}

const LANDING_PATHS = new Set(['/', '/login', '/register', '/v2']);

export function attributionSource(path: string): AttributionSource {
  if (path === '/telegram-app' || path.startsWith('/quorvale-mini-games')) return 'mini_app';
  if (path.startsWith('/invite/')) return 'community';
  if (path.startsWith('/telegram/')) return 'telegram_link';
  if (LANDING_PATHS.has(path)) return 'landing';
  return 'product';
}

function telegramLaunchData(): string {
  const data = typeof window === 'undefined' ? undefined : window.Telegram?.WebApp?.initData;
  return typeof data === 'string' ? data.trim() : '';
}

export function attributionHeaders(location: Location | URL = window.location): Record<string, string> {
  const here = new URL(location.href);
  const headers: Record<string, string> = {};
  let source = attributionSource(here.pathname);
  const next = here.searchParams.get('next');
  if (next !== null) {
    let resolved: URL | undefined;
    try {
      resolved = new URL(next, here.origin);
    } catch {
      resolved = undefined;
    }
    headers['X-Quorvale-Next-URL'] = resolved ? resolved.href : next;
    const nextSource = resolved ? attributionSource(resolved.pathname) : undefined;
    if (nextSource === 'community' || nextSource === 'mini_app') source = nextSource;
  }
  if (source !== 'community' && telegramLaunchData() !== '') source = 'mini_app';
  headers['X-Quorvale-Source'] = source;
  headers['X-Quorvale-Entry-URL'] = here.href;
  return headers;
}
