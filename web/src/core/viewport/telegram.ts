// Inside Telegram, as a Mini App, the client takes Telegram's safe areas and colours and keeps
// Telegram's swipe-to-close out of the way of scrolling. Telegram's script is loaded only on the
// routes that need it; its address is a setting.

import { TELEGRAM_WEB_APP_SCRIPT } from '../config';

type Inset = Partial<Record<'top' | 'right' | 'bottom' | 'left', unknown>>;
type TelegramEventName = 'activated' | 'viewportChanged' | 'safeAreaChanged' | 'contentSafeAreaChanged' | 'fullscreenChanged';

/** What the client uses of Telegram's Web App object. */
export interface TelegramWebApp {
  initData?: unknown;
  isFullscreen?: unknown;
  safeAreaInset?: Inset;
  contentSafeAreaInset?: Inset;
  ready?: () => void;
  expand?: () => void;
  disableVerticalSwipes?: () => void;
  enableVerticalSwipes?: () => void;
  setHeaderColor?: (colour: string) => void;
  setBackgroundColor?: (colour: string) => void;
  setBottomBarColor?: (colour: string) => void;
  onEvent?: (name: TelegramEventName, handler: () => void) => void;
  offEvent?: (name: TelegramEventName, handler: () => void) => void;
}

const CHROME_COLOUR = '#070710';
const SIDES = ['top', 'right', 'bottom', 'left'] as const;
const EVENTS: TelegramEventName[] = ['activated', 'viewportChanged', 'safeAreaChanged', 'contentSafeAreaChanged', 'fullscreenChanged'];
const RECHECKS_MS = [80, 260, 700, 1400, 2600];
const CLASSES = [
  'is-telegram-mini-app',
  'is-telegram-mini-app-fullscreen',
  'is-telegram-mini-app-fullscreen-pending',
  'is-telegram-mini-app-fullscreen-unavailable',
  'is-telegram-mini-app-fullscreen-requested',
  'is-telegram-mini-app-fullscreen-failed',
];
const VARIABLES = [...SIDES.map((side) => `--telegram-safe-area-${side}`), '--telegram-controls-safe-area-top'];

export function telegramWebApp(): TelegramWebApp | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { Telegram?: { WebApp?: TelegramWebApp } }).Telegram?.WebApp;
}

export function hasTelegramLaunchData(): boolean {
  const data = telegramWebApp()?.initData;
  return typeof data === 'string' && data.trim() !== '';
}

let loading: Promise<boolean> | undefined;

/** True once Telegram's Web App object is there; false after a load error or the time limit. */
export function loadTelegramWebApp(timeLimitMs = 2500): Promise<boolean> {
  if (telegramWebApp()) return Promise.resolve(true);
  loading ??= new Promise<boolean>((resolve) => {
    const existing = Array.from(document.querySelectorAll<HTMLScriptElement>('script[src]')).find((s) => s.src === new URL(TELEGRAM_WEB_APP_SCRIPT, location.href).href);
    const script = existing ?? document.createElement('script');
    const timer = window.setTimeout(() => resolve(Boolean(telegramWebApp())), timeLimitMs);
    script.addEventListener('load', () => {
      window.clearTimeout(timer);
      resolve(Boolean(telegramWebApp()));
    }, { once: true });
    script.addEventListener('error', () => {
      window.clearTimeout(timer);
      resolve(false);
    }, { once: true });
    if (!existing) {
      script.async = true;
      script.crossOrigin = 'anonymous';
      script.src = TELEGRAM_WEB_APP_SCRIPT;
      document.head.append(script);
    }
  });
  return loading;
}

function insetValue(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

function clearChrome(): void {
  const root = document.documentElement;
  root.classList.remove(...CLASSES);
  for (const name of VARIABLES) root.style.removeProperty(name);
}

function call(fn: (() => void) | undefined, app: TelegramWebApp): void {
  try {
    fn?.call(app);
  } catch {
    // Older Telegram clients lack some calls; the rest of the chrome still applies.
  }
}

/** Applies Telegram's chrome when the page runs as a Mini App, else clears it; true when applied. */
export function applyMiniAppChrome(): boolean {
  const app = telegramWebApp();
  if (!app || !hasTelegramLaunchData()) {
    clearChrome();
    return false;
  }
  const root = document.documentElement;
  call(app.ready, app);
  for (const side of SIDES) {
    const px = Math.max(insetValue(app.safeAreaInset?.[side]), insetValue(app.contentSafeAreaInset?.[side]));
    root.style.setProperty(`--telegram-safe-area-${side}`, `${px}px`);
  }
  root.style.setProperty('--telegram-controls-safe-area-top', '0px');
  root.classList.add('is-telegram-mini-app');
  root.classList.toggle('is-telegram-mini-app-fullscreen', app.isFullscreen === true);
  for (const setter of [app.setHeaderColor, app.setBackgroundColor, app.setBottomBarColor]) {
    try {
      setter?.call(app, CHROME_COLOUR);
    } catch {
      // Same as above: a missing colour setter leaves Telegram's default.
    }
  }
  call(app.expand, app);
  call(app.disableVerticalSwipes, app);
  return true;
}

/** Applies the chrome now and on Telegram's events; the answer undoes it. */
export function startMiniAppChrome(): () => void {
  let attached: TelegramWebApp | undefined;
  const apply = () => {
    attach();
    applyMiniAppChrome();
  };
  const detach = () => {
    if (!attached) return;
    for (const name of EVENTS) {
      try {
        attached.offEvent?.(name, apply);
      } catch {
        // A replaced object may refuse; it no longer calls us anyway.
      }
    }
    attached = undefined;
  };
  // Telegram may swap its object after start-up; follow the current one.
  function attach() {
    const app = telegramWebApp();
    if (app === attached) return;
    detach();
    if (!app) return;
    attached = app;
    for (const name of EVENTS) {
      try {
        app.onEvent?.(name, apply);
      } catch {
        // See detach.
      }
    }
  }
  apply();
  const timers = RECHECKS_MS.map((ms) => window.setTimeout(apply, ms));
  return () => {
    for (const id of timers) window.clearTimeout(id);
    const app = telegramWebApp();
    if (app && hasTelegramLaunchData()) call(app.enableVerticalSwipes, app);
    detach();
    clearChrome();
  };
}
