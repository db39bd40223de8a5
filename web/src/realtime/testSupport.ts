// A scripted stand-in for the socket and the service, for the client's unit tests (fake timers).

import { vi } from 'vitest';
import { GatewayClient, type GatewayClientOptions } from './GatewayClient';
import { DEFAULT_GATEWAY_DISCOVERY, type GatewayDiscovery } from './discovery';
import type { GatewayEnvironment, GatewaySocket } from './environment';

export type SentFrame = { op: number; d: Record<string, unknown> & { payload?: Record<string, unknown> } };

export class ScriptedSocket implements GatewaySocket {
  readyState = 0;
  readonly sent: SentFrame[] = [];
  closedWith: { code?: number | undefined; reason?: string | undefined } | null = null;
  failSends = false;
  onopen: GatewaySocket['onopen'] = null;
  onmessage: GatewaySocket['onmessage'] = null;
  onclose: GatewaySocket['onclose'] = null;
  onerror: GatewaySocket['onerror'] = null;

  constructor(readonly url: string, readonly protocols: string[]) {}

  send(text: string): void {
    if (this.failSends || this.readyState !== 1) throw new Error('socket not writable');
    this.sent.push(JSON.parse(text) as SentFrame);
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  /** The service ends the connection. */
  drop(code = 1006): void {
    this.readyState = 3;
    this.onclose?.({ code, reason: '', wasClean: false });
  }

  ops(): number[] {
    return this.sent.map((f) => f.op);
  }

  commands(): string[] {
    return this.sent.filter((f) => f.op === 20).map((f) => String(f.d.command));
  }
}

export interface Rig {
  client: GatewayClient;
  sockets: ScriptedSocket[];
  socket(): ScriptedSocket;
  toasts: Array<[string, string]>;
  logs: string[];
  env: {
    visible: boolean;
    random: number;
    discovery: GatewayDiscovery;
    ticket: () => Promise<string>;
    storage: Storage | null;
  };
  /** Lets discovery and the ticket answer, so the next socket exists. */
  settle(): Promise<void>;
  /** Opens the newest socket and runs HELLO and READY (or RESUMED when the client resumes). */
  handshake(ready?: Record<string, unknown>): Promise<ScriptedSocket>;
}

export const RESUMABLE: GatewayDiscovery = { ...DEFAULT_GATEWAY_DISCOVERY, resumeSupported: true };

export function rig(options: GatewayClientOptions = {}, overrides: Partial<Rig['env']> = {}): Rig {
  const sockets: ScriptedSocket[] = [];
  const toasts: Array<[string, string]> = [];
  const logs: string[] = [];
  let uuids = 0;
  const env: Rig['env'] = {
    visible: true,
    random: 0.5,
    discovery: RESUMABLE,
    ticket: async () => 'ticket-1',
    storage: null,
    ...overrides,
  };
  const environment: Partial<GatewayEnvironment> = {
    createSocket: (url, protocols) => {
      const socket = new ScriptedSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    random: { fraction: () => env.random, bytes: (n) => new Uint8Array(n).fill(0xab), uuid: () => `req-${++uuids}` },
    fetchDiscovery: async () => env.discovery,
    fetchTicket: () => env.ticket(),
    serviceOrigin: () => 'https://chat.example',
    originSettings: { publicBaseUrl: '', apiUrl: '', fallbackBaseUrl: '', fallbackSwitch: '' },
    isAppVisible: () => env.visible,
    storage: () => env.storage,
    platform: () => 'Linux x86_64',
    toast: (message, type) => void toasts.push([message, type]),
    text: (key) => key,
    serverErrorText: (text, fallback) => (typeof text === 'string' ? `server:${text}` : fallback),
    log: (message) => void logs.push(message),
    ...options.environment,
  };
  const client = new GatewayClient({ ...options, environment });
  const settle = async () => void (await vi.advanceTimersByTimeAsync(0));
  return {
    client,
    sockets,
    socket: () => sockets.at(-1)!,
    toasts,
    logs,
    env,
    settle,
    async handshake(ready = { session_id: 'sess-1', resume_token: 'tok-1', journal_cursors: {} }) {
      await settle();
      const socket = sockets.at(-1)!;
      socket.open();
      socket.receive({ op: 10, d: { heartbeat_interval: 4000 } });
      const resumed = socket.sent.at(-1)?.op === 6;
      socket.receive(resumed ? { op: 0, t: 'RESUMED', d: {} } : { op: 0, t: 'READY', s: 1, d: ready });
      return socket;
    },
  };
}
