// The Telegram ways in: the Mini App entry that leaves for the mini-games page (the bot-link login
// bound for it is TelegramMiniGamesLogin.tsx). Both belong to a browser (Telegram's web view); the
// desktop app never mounts them (see routes.ts) and never loads Telegram's script, which its policy
// refuses.

import { loadTelegramWebApp, telegramWebApp } from '../core/viewport/telegram';
import { SITE_DOMAIN } from '../core/config';
import { acceptedNext, miniGamesUrl } from './links';
import { useLiveEffect } from './useLiveEffect';

export function nextOfAddress(): URL | null {
  return acceptedNext(new URLSearchParams(location.search).get('next'), location.origin, SITE_DOMAIN);
}

function telegramValues() {
  const app = telegramWebApp() as { initData?: unknown; version?: unknown; platform?: unknown } | undefined;
  return app ? { initData: app.initData, version: app.version, platform: app.platform } : undefined;
}

let leaving = false;

/** Leaves for the mini-games page (once per page), taking the Telegram launch data along. */
export function leaveForMiniGames(target: URL | null, casinoAuthToken?: string): void {
  if (leaving) return;
  leaving = true;
  location.replace(miniGamesUrl({ target, pageOrigin: location.origin, currentHash: location.hash, telegram: telegramValues(), casinoAuthToken }));
}

export function MiniGamesRedirect() {
  useLiveEffect((live) => {
    // Give Telegram's object a moment to appear so its launch data travels along.
    void loadTelegramWebApp().then(() => {
      if (live()) leaveForMiniGames(null);
    });
  }, []);
  return null;
}
