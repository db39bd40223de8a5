// The socket under a gateway client and everything that keeps one alive: each attempt fetches
// discovery and a fresh ticket and picks an endpoint, a deadline covers the way to a ready, a
// heartbeat with a time-out watches a ready socket, and every loss schedules the next attempt
// after a back-off delay.
//
// Every callback of a socket, timer or request checks that its attempt is still the active one,
// so a late close, message or time-out of a replaced socket changes nothing. What the frames say
// is the client's business; this only hands their text on.

import { nextReconnectDelay, reconnectPolicyFor, type ReconnectPolicy } from './backoff';
import { CANARY_PROTOCOL_PREFIX, realtimeCanaryId, RealtimeCanaryCircuitBreaker } from './canary';
import type { HelloTimings } from './decoder';
import {
  buildGatewaySocketUrl,
  DEFAULT_GATEWAY_DISCOVERY,
  GATEWAY_PATHS,
  originFallbackEnabled,
  socketOriginCandidates,
  type GatewayDiscovery,
} from './discovery';
import { SOCKET_CONNECTING, SOCKET_OPEN, type GatewayEnvironment, type GatewaySocket, type TimerHandle } from './environment';
import { ClientClose, Op, type JsonObject } from './frames';

/** `legacy-product`: the chat socket, on the product gateway; `voice`: the call socket; else discovery's realtime entry. */
export type GatewayTransport = 'legacy-product' | 'voice' | (string & {});

export const CONNECT_TIMEOUT_MS = 12_000;

/** What the connection asks of its client. */
export interface ConnectionHooks {
  /** A text that arrived on the active socket. */
  received(data: unknown): void;
  /** The connection is down and not for a planned rotation: the client is reconnecting. */
  reconnecting(): void;
  /** The highest sequence seen, which every heartbeat carries. */
  lastSequence(): number;
}

export interface ConnectionOptions {
  transport: GatewayTransport;
  realtimeCanary: boolean;
}

function stripQuery(url: string): string {
  const cut = url.search(/[?#]/);
  return cut < 0 ? url : url.slice(0, cut);
}

/** Whether the member can see the application; a failing check counts as visible. */
export function appIsVisible(env: GatewayEnvironment): boolean {
  try {
    return env.isAppVisible();
  } catch {
    return true;
  }
}

export class GatewayConnection {
  readonly transport: GatewayTransport;
  readonly realtimeCanary: boolean;
  readonly realtimeEventsStream: { reconnect: ReconnectPolicy };
  readonly realtimeCanaryCircuitBreaker: RealtimeCanaryCircuitBreaker;

  productGateway: GatewayDiscovery = DEFAULT_GATEWAY_DISCOVERY;
  reconnectAttempt = 0;

  private ws: GatewaySocket | null = null;
  private wsUrl = '';
  private gatewayReady = false;
  private destroyed = false;
  private activated = false;
  private isInitialConnect = true;
  private reconnectStartedAt: number | null = null;
  private connectedAt: number | null = null;
  private connectionSeq = 0;
  private activeConnectionId = 0;
  private plannedGatewayReconnect = false;
  private activeConnectionUsedRealtimeCanary = false;
  private heartbeatInterval: TimerHandle | null = null;
  private heartbeatTimeout: TimerHandle | null = null;
  private reconnectTimer: TimerHandle | null = null;
  private connectTimeout: TimerHandle | null = null;

  constructor(options: ConnectionOptions, private readonly env: GatewayEnvironment, private readonly hooks: ConnectionHooks) {
    this.transport = options.transport;
    this.realtimeCanary = options.realtimeCanary;
    this.realtimeEventsStream = { reconnect: reconnectPolicyFor(this.transport) };
    this.realtimeCanaryCircuitBreaker = new RealtimeCanaryCircuitBreaker(() => this.env.clock.now(), this.env.log);
  }

  get isDestroyed(): boolean {
    return this.destroyed;
  }

  /** Starts the first attempt; a lazy client calls it at its first send. */
  activate(): void {
    if (this.activated || this.destroyed) return;
    this.activated = true;
    void this.connect();
  }

  isReady(): boolean {
    return this.gatewayReady && this.ws !== null && this.ws.readyState === SOCKET_OPEN;
  }

  /** Writes a frame on the socket; throws when the socket does, and does nothing without one. */
  write(frame: JsonObject): void {
    this.ws?.send(JSON.stringify(frame));
  }

  /** Writes a serialized frame when the socket is open; false when it is not or the write fails. */
  tryWrite(text: string): boolean {
    const socket = this.ws;
    if (!socket || socket.readyState !== SOCKET_OPEN) return false;
    try {
      socket.send(text);
      return true;
    } catch {
      return false;
    }
  }

  /** A client that is not ready tries again now, unless an attempt is already under way. */
  wake(): void {
    // A ready connection has nothing to wake, and an attempt still reading its discovery record or
    // ticket is under way: a reconnect scheduled here would replace either.
    if (this.isReady()) return;
    if (this.activeConnectionId !== 0 && this.ws === null) return;
    const socket = this.ws;
    if (socket && socket.readyState === SOCKET_CONNECTING) return;
    if (socket && socket.readyState === SOCKET_OPEN && !this.gatewayReady) return;
    if (this.reconnectTimer !== null) return;
    this.scheduleReconnect();
  }

  takeHelloTimings(timings: HelloTimings): void {
    this.productGateway = { ...this.productGateway, ...timings };
  }

  /**
   * The handshake has finished: the deadline ends and the back-off starts over. Tells how long
   * the client was without a connection and whether this ready follows an earlier one.
   */
  markReady(): { downtimeMs: number; isReconnect: boolean } {
    this.clearConnectTimeout();
    // A retry still pending from an earlier failed attempt would replace this connection, and
    // while it waits a real drop could not schedule its own reconnect (nor say so).
    this.clearReconnectTimer();
    this.gatewayReady = true;
    const now = this.env.clock.now();
    const downtimeMs = this.reconnectStartedAt === null ? 0 : Math.max(0, now - this.reconnectStartedAt);
    this.plannedGatewayReconnect = false;
    this.reconnectStartedAt = null;
    const isReconnect = !this.isInitialConnect;
    this.isInitialConnect = false;
    this.reconnectAttempt = 0;
    return { downtimeMs, isReconnect };
  }

  /** The service asked for a new connection. */
  reconnectRequested(planned: boolean): void {
    if (planned) this.plannedGatewayReconnect = true;
    this.failActiveConnection(ClientClose.reconnectRequested.code, ClientClose.reconnectRequested.reason);
  }

  // --- connecting --------------------------------------------------------------------------------

  private async connect(): Promise<void> {
    if (this.destroyed || !this.activated) return;
    this.clearReconnectTimer();
    const id = ++this.connectionSeq;
    this.activeConnectionId = id;
    this.gatewayReady = false;
    try {
      this.productGateway = await this.env.fetchDiscovery();
    } catch {
      // The previous record (at first the built-in one) still knows where to connect.
    }
    if (this.destroyed || id !== this.activeConnectionId) return;
    let ticket: string;
    try {
      ticket = await this.env.fetchTicket();
    } catch {
      if (!this.destroyed && id === this.activeConnectionId) {
        this.activeConnectionId = 0;
        this.plannedGatewayReconnect = false;
        this.scheduleReconnect();
      }
      return;
    }
    if (this.destroyed || id !== this.activeConnectionId) return;

    const candidates = this.productGatewayEndpointCandidates();
    const index = this.reconnectAttempt % candidates.length;
    const canaryId = this.offersCanary() ? realtimeCanaryId(this.env.storage(), this.env.random) : undefined;
    let socket: GatewaySocket;
    let url: string;
    try {
      url = buildGatewaySocketUrl(candidates[index]!, ticket, this.env.serviceOrigin(), canaryId);
      socket = this.env.createSocket(url, canaryId ? [`${CANARY_PROTOCOL_PREFIX}${canaryId}`] : []);
    } catch {
      this.activeConnectionId = 0;
      this.scheduleReconnect();
      return;
    }
    this.ws = socket;
    this.wsUrl = stripQuery(url);
    this.activeConnectionUsedRealtimeCanary = canaryId !== undefined;
    const active = () => id === this.activeConnectionId && this.ws === socket;
    this.armConnectTimeout(id, socket);

    socket.onopen = () => {
      if (!active()) {
        try {
          socket.close();
        } catch {
          // Already gone.
        }
        return;
      }
      this.connectedAt = this.env.clock.now();
      // The wait for HELLO and the handshake gets a deadline of its own, so a service that accepts
      // the socket and then says nothing cannot hold the client there.
      this.armConnectTimeout(id, socket);
      this.env.log('[ws] open', { id, url: this.wsUrl, transport: index === 0 ? 'primary' : 'origin-fallback', protocol: 'product-gateway' });
    };
    socket.onerror = () => {
      if (active()) this.env.log('[ws] error', { id, url: this.wsUrl });
    };
    socket.onclose = (event) => {
      if (active()) this.handleSocketClosed(event);
    };
    socket.onmessage = (event) => {
      if (active()) this.hooks.received(event.data);
    };
  }

  private productGatewayEndpointCandidates(): string[] {
    const key = this.transport === 'voice' ? 'voice' : this.transport === 'legacy-product' ? 'product' : 'realtime';
    const builtIn = GATEWAY_PATHS[key];
    const url = this.productGateway.transports[key]?.url ?? builtIn;
    if (originFallbackEnabled(this.env.originSettings, this.env.serviceOrigin())) {
      let pathname = '';
      try {
        pathname = new URL(url, 'http://gateway.invalid').pathname;
      } catch {
        pathname = '';
      }
      if (pathname === builtIn) return socketOriginCandidates(builtIn, this.env.originSettings, this.env.serviceOrigin());
    }
    return [url];
  }

  private offersCanary(): boolean {
    return this.transport === 'legacy-product' && this.realtimeCanary && this.realtimeCanaryCircuitBreaker.allowsCanary();
  }

  private armConnectTimeout(id: number, socket: GatewaySocket): void {
    this.clearConnectTimeout();
    this.connectTimeout = this.env.clock.setTimeout(() => {
      this.connectTimeout = null;
      if (id !== this.activeConnectionId || this.ws !== socket || this.gatewayReady) return;
      this.env.log('[ws] connect timeout', { id, timeoutMs: CONNECT_TIMEOUT_MS, url: this.wsUrl });
      this.failActiveConnection(ClientClose.connectTimeout.code, ClientClose.connectTimeout.reason);
    }, CONNECT_TIMEOUT_MS);
  }

  // --- heartbeat ---------------------------------------------------------------------------------

  startHeartbeat(): void {
    this.stopHeartbeat();
    this.heartbeatInterval = this.env.clock.setInterval(() => this.sendHeartbeat(), this.productGateway.heartbeatIntervalMs);
    this.sendHeartbeat();
  }

  /** Only HEARTBEAT_ACK ends the wait; other frames say nothing about it. */
  heartbeatAcked(): void {
    this.clearHeartbeatTimeout();
  }

  private stopHeartbeat(): void {
    if (this.heartbeatInterval !== null) this.env.clock.clearInterval(this.heartbeatInterval);
    this.heartbeatInterval = null;
    this.clearHeartbeatTimeout();
  }

  private clearHeartbeatTimeout(): void {
    if (this.heartbeatTimeout !== null) this.env.clock.clearTimeout(this.heartbeatTimeout);
    this.heartbeatTimeout = null;
  }

  sendHeartbeat(): void {
    const socket = this.ws;
    const id = this.activeConnectionId;
    if (!socket || socket.readyState !== SOCKET_OPEN || id === 0) return;
    try {
      socket.send(JSON.stringify({ op: Op.HEARTBEAT, d: { seq: this.hooks.lastSequence(), sent_at: this.env.clock.now() } }));
    } catch {
      this.failActiveConnection(ClientClose.heartbeatSendFailed.code, ClientClose.heartbeatSendFailed.reason);
      return;
    }
    if (this.heartbeatTimeout !== null) return;
    const timeoutMs = this.productGateway.heartbeatTimeoutMs;
    this.heartbeatTimeout = this.env.clock.setTimeout(() => {
      this.heartbeatTimeout = null;
      if (id !== this.activeConnectionId || this.ws !== socket || socket.readyState !== SOCKET_OPEN) return;
      // A hidden page's timers are throttled, so a late ack there says nothing about the chat
      // socket; the next heartbeat arms a new time-out. A call cannot wait like that.
      if (this.transport !== 'voice' && !appIsVisible(this.env)) return;
      this.env.log('[ws] heartbeat timeout', { id, timeoutMs, url: this.wsUrl });
      this.failActiveConnection(ClientClose.heartbeatTimeout.code, ClientClose.heartbeatTimeout.reason);
    }, timeoutMs);
  }

  // --- losing the connection ---------------------------------------------------------------------

  private reportCanaryUptime(): void {
    if (!this.activeConnectionUsedRealtimeCanary) return;
    const uptime = this.connectedAt === null ? 0 : Math.max(0, this.env.clock.now() - this.connectedAt);
    this.realtimeCanaryCircuitBreaker.recordCanaryClosed(uptime);
  }

  private handleSocketClosed(event: { code: number; reason: string; wasClean: boolean }): void {
    const uptimeMs = this.connectedAt === null ? 0 : Math.max(0, this.env.clock.now() - this.connectedAt);
    const id = this.activeConnectionId;
    this.stopHeartbeat();
    this.clearConnectTimeout();
    this.gatewayReady = false;
    this.reportCanaryUptime();
    this.connectedAt = null;
    this.plannedGatewayReconnect = false;
    this.activeConnectionId = 0;
    this.ws = null;
    this.env.log('[ws] closed', { id, code: event.code, reason: event.reason, wasClean: event.wasClean, uptimeMs, url: this.wsUrl });
    this.scheduleReconnect();
  }

  private failActiveConnection(code: number, reason: string): void {
    if (reason !== ClientClose.reconnectRequested.reason) this.plannedGatewayReconnect = false;
    this.stopHeartbeat();
    this.clearConnectTimeout();
    this.gatewayReady = false;
    this.reportCanaryUptime();
    this.connectedAt = null;
    this.activeConnectionId = 0;
    const socket = this.ws;
    this.ws = null;
    this.closeSocket(socket, code, reason);
    this.scheduleReconnect();
  }

  private closeSocket(socket: GatewaySocket | null, code: number, reason: string): void {
    if (!socket) return;
    try {
      socket.close(code, reason);
    } catch {
      try {
        socket.close();
      } catch {
        // Nothing more can be done with it.
      }
    }
  }

  private scheduleReconnect(): void {
    if (this.destroyed || !this.activated || this.reconnectTimer !== null) return;
    this.stopHeartbeat();
    this.clearConnectTimeout();
    this.reconnectStartedAt ??= this.env.clock.now();
    if (!this.plannedGatewayReconnect) this.hooks.reconnecting();
    const delay = nextReconnectDelay(this.reconnectAttempt, this.realtimeEventsStream.reconnect, this.env.random.fraction());
    this.reconnectAttempt += 1;
    this.reconnectTimer = this.env.clock.setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }

  // --- end ---------------------------------------------------------------------------------------

  /** Stops every timer and closes the socket with 1000; nothing connects again. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stopHeartbeat();
    this.clearReconnectTimer();
    this.clearConnectTimeout();
    this.activeConnectionId = 0;
    this.gatewayReady = false;
    const socket = this.ws;
    this.ws = null;
    this.closeSocket(socket, ClientClose.destroyed.code, ClientClose.destroyed.reason);
  }

  private clearReconnectTimer(): void {
    if (this.reconnectTimer !== null) this.env.clock.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private clearConnectTimeout(): void {
    if (this.connectTimeout !== null) this.env.clock.clearTimeout(this.connectTimeout);
    this.connectTimeout = null;
  }
}
