// What a gateway client takes from its surroundings. The page's own facilities by default; tests
// hand in a socket factory, a clock and a random source of their own.

import { isAppVisible } from '../core/activity/visibility';
import { serviceOrigin } from '../core/http/origin';
import { serverErrorText } from '../core/http/serverErrors';
import { translate } from '../core/http/translate';
import { toast } from '../core/toasts/toastBridge';
import type { ToastType } from '../core/toasts/toastRules';
import { fetchGatewayDiscovery, fetchGatewayTicket, type GatewayDiscovery, type SocketOriginSettings } from './discovery';
import { SOCKET_ORIGIN_SETTINGS } from '../core/config';

export const SOCKET_CONNECTING = 0;
export const SOCKET_OPEN = 1;

/** The part of the WebSocket interface the client uses. */
export interface GatewaySocket {
  readonly readyState: number;
  send(text: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string; wasClean: boolean }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export type SocketFactory = (url: string, protocols: string[]) => GatewaySocket;

export type TimerHandle = ReturnType<typeof setTimeout>;

export interface GatewayClock {
  now(): number;
  setTimeout(run: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(run: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

export interface GatewayRandom {
  /** Uniform in [0, 1). */
  fraction(): number;
  bytes(count: number): Uint8Array;
  /** A random UUID, or null where the platform has none. */
  uuid(): string | null;
}

export type GatewayLog = (message: string, details: Record<string, unknown>) => void;

export interface GatewayEnvironment {
  createSocket: SocketFactory;
  clock: GatewayClock;
  random: GatewayRandom;
  fetchDiscovery: () => Promise<GatewayDiscovery>;
  fetchTicket: () => Promise<string>;
  /** The base that socket paths are resolved against. */
  serviceOrigin: () => string;
  originSettings: SocketOriginSettings;
  isAppVisible: () => boolean;
  storage: () => Storage | null;
  platform: () => string;
  toast: (message: string, type: ToastType) => void;
  /** A dictionary key's text, or a service sentence's text with a key to fall back on. */
  text: (key: string) => string;
  serverErrorText: (serverText: unknown, fallbackKey: string) => string;
  log: GatewayLog;
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function pageEnvironment(): GatewayEnvironment {
  return {
    createSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as GatewaySocket,
    clock: {
      now: () => Date.now(),
      setTimeout: (run, ms) => setTimeout(run, ms),
      clearTimeout: (handle) => clearTimeout(handle),
      setInterval: (run, ms) => setInterval(run, ms),
      clearInterval: (handle) => clearInterval(handle),
    },
    random: {
      fraction: () => Math.random(),
      bytes: (count) => crypto.getRandomValues(new Uint8Array(count)),
      uuid: () => (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null),
    },
    fetchDiscovery: fetchGatewayDiscovery,
    fetchTicket: fetchGatewayTicket,
    serviceOrigin,
    originSettings: SOCKET_ORIGIN_SETTINGS,
    isAppVisible,
    storage: localStorageOrNull,
    platform: () => (typeof navigator !== 'undefined' && navigator.platform) || 'unknown',
    toast,
    text: (key) => translate(key),
    serverErrorText: (serverText, fallbackKey) => serverErrorText(serverText, fallbackKey),
    log: (message, details) => console.info(message, details),
  };
}
