// One realtime connection to the service. It survives everything a network does to a socket:
// each attempt fetches discovery and a fresh ticket, the session is resumed when the service
// allows it, events replayed after a resume are told apart by their ids, and messages written
// while the socket is down wait in a bounded queue.
//
// Every callback of a socket, timer or request checks that its attempt is still the active one,
// so a late close, message or time-out of a replaced socket changes nothing.

import { nextReconnectDelay, reconnectPolicyFor, type ReconnectPolicy } from './backoff';
import { CANARY_PROTOCOL_PREFIX, realtimeCanaryId, RealtimeCanaryCircuitBreaker } from './canary';
import { CLIENT_MESSAGES, commandFor, type ClientMessage, type GatewayEvent, type GatewayEventType } from './catalogue';
import {
  buildGatewaySocketUrl,
  DEFAULT_GATEWAY_DISCOVERY,
  GATEWAY_PATHS,
  originFallbackEnabled,
  positiveMs,
  socketOriginCandidates,
  type GatewayDiscovery,
} from './discovery';
import { pageEnvironment, SOCKET_CONNECTING, SOCKET_OPEN, type GatewayEnvironment, type GatewaySocket, type TimerHandle } from './environment';
import { ClientClose, isJsonObject, Op, readOp, type JsonObject } from './frames';
import { GatewayRecovery } from './recovery';

export type GatewayTransport = 'legacy-product' | 'voice' | (string & {});
export type GatewayStatus = 'connecting' | 'connected' | 'reconnecting';
export type ReconnectMode = 'fresh' | 'resumed';

export interface GatewayClientOptions {
  transport?: GatewayTransport;
  /** Connect on the first send instead of at once. */
  lazy?: boolean;
  realtimeCanary?: boolean;
  /** Replaces parts of the page's environment; for tests. */
  environment?: Partial<GatewayEnvironment>;
}

export const CONNECT_TIMEOUT_MS = 12_000;
export const MAX_PENDING_SENDS = 200;
const RESTORED_TOAST_AFTER_MS = 10_000;
const SIGNALLING = new Set(['voice_offer', 'voice_answer', 'voice_ice']);
const PLANNED_REASONS = new Set(['CONNECTION_ROTATION', 'SERVER_DRAINING']);

interface Pending {
  text: string;
  voiceSessionId?: string;
}

type Handler<T> = (value: T) => void;

function stripQuery(url: string): string {
  const cut = url.search(/[?#]/);
  return cut < 0 ? url : url.slice(0, cut);
}

/** Flattens a nested envelope: the payload's fields over the envelope's, the payload's type. */
export function normaliseEnvelope(envelope: JsonObject): JsonObject {
  const payload = envelope.payload;
  if (!isJsonObject(payload) || typeof payload.type !== 'string' || payload.type === '') return envelope;
  const out: JsonObject = { ...envelope, ...payload, type: payload.type };
  const scope = typeof envelope.scope === 'string' ? envelope.scope : typeof payload.scope === 'string' ? payload.scope : undefined;
  if (scope !== undefined) out.scope = scope;
  else delete out.scope;
  return out;
}

export class GatewayClient {
  readonly transport: GatewayTransport;
  readonly lazy: boolean;
  readonly realtimeCanary: boolean;
  readonly gatewayRecovery = new GatewayRecovery(true);
  readonly realtimeEventsStream: { reconnect: ReconnectPolicy };
  readonly realtimeCanaryCircuitBreaker: RealtimeCanaryCircuitBreaker;
  readonly maxPendingSends = MAX_PENDING_SENDS;

  status: GatewayStatus = 'connecting';
  productGateway: GatewayDiscovery = DEFAULT_GATEWAY_DISCOVERY;
  reconnectAttempt = 0;

  private readonly env: GatewayEnvironment;
  private ws: GatewaySocket | null = null;
  private wsUrl = '';
  private gatewayReady = false;
  private destroyed = false;
  private activated: boolean;
  private isInitialConnect = true;
  private reconnectStartedAt: number | null = null;
  private connectedAt: number | null = null;
  private connectionSeq = 0;
  private activeConnectionId = 0;
  private plannedGatewayReconnect = false;
  private pendingSends: Pending[] = [];
  private readonly subscribedChannels = new Set<string>();
  private readonly subscribedScopes = new Set<string>();
  private readonly voiceSessions = new Map<string, string>();
  private focusedDmUserId: string | null = null;
  private presenceActive: boolean;
  private activeConnectionUsedRealtimeCanary = false;
  private heartbeatInterval: TimerHandle | null = null;
  private heartbeatTimeout: TimerHandle | null = null;
  private reconnectTimer: TimerHandle | null = null;
  private connectTimeout: TimerHandle | null = null;
  private messageHandlers = new Set<Handler<unknown>>();
  private eventHandlers = new Map<string, Set<Handler<never>>>();
  private statusHandlers = new Set<Handler<GatewayStatus>>();
  private reconnectHandlers = new Set<Handler<{ downtimeMs: number; mode: ReconnectMode }>>();
  private subscriptionHandlers = new Set<Handler<string>>();

  constructor(options: GatewayClientOptions = {}) {
    this.transport = options.transport ?? 'legacy-product';
    this.lazy = options.lazy ?? false;
    this.realtimeCanary = options.realtimeCanary ?? this.transport !== 'voice';
    this.env = { ...pageEnvironment(), ...options.environment };
    this.realtimeEventsStream = { reconnect: reconnectPolicyFor(this.transport) };
    this.realtimeCanaryCircuitBreaker = new RealtimeCanaryCircuitBreaker(() => this.env.clock.now(), this.env.log);
    this.activated = !this.lazy;
    this.presenceActive = this.safeVisible();
    if (this.activated) void this.connect();
  }

  // --- handlers ----------------------------------------------------------------------------------

  onMessage(handler: (message: unknown) => void): () => void {
    this.messageHandlers.add(handler);
    return () => void this.messageHandlers.delete(handler);
  }

  onEvent<K extends GatewayEventType>(type: K, handler: (event: GatewayEvent<K>) => void): () => void;
  onEvent(type: string, handler: (event: GatewayEvent) => void): () => void;
  onEvent(type: string, handler: (event: never) => void): () => void {
    let set = this.eventHandlers.get(type);
    if (!set) this.eventHandlers.set(type, (set = new Set()));
    set.add(handler);
    return () => void set.delete(handler);
  }

  onStatus(handler: (status: GatewayStatus) => void): () => void {
    this.statusHandlers.add(handler);
    this.safely(() => handler(this.status));
    return () => void this.statusHandlers.delete(handler);
  }

  onReconnect(handler: (info: { downtimeMs: number; mode: ReconnectMode }) => void): () => void {
    this.reconnectHandlers.add(handler);
    return () => void this.reconnectHandlers.delete(handler);
  }

  /** A subscription the service has taken on, by its scope (`channel:<id>`, `server:<id>`). */
  onSubscriptionReady(handler: (scope: string) => void): () => void {
    this.subscriptionHandlers.add(handler);
    return () => void this.subscriptionHandlers.delete(handler);
  }

  isReady(): boolean {
    return this.gatewayReady && this.ws !== null && this.ws.readyState === SOCKET_OPEN;
  }

  // --- commands that keep state ------------------------------------------------------------------

  wake(): void {
    if (this.isReady()) {
      this.sendFocusedDm();
      this.sendHeartbeat();
      return;
    }
    const socket = this.ws;
    if (socket && socket.readyState === SOCKET_CONNECTING) return;
    if (socket && socket.readyState === SOCKET_OPEN && !this.gatewayReady) return;
    if (this.reconnectTimer !== null) return;
    this.scheduleReconnect();
  }

  setPresenceActive(active: boolean): void {
    this.presenceActive = active;
    this.sendPresenceActive();
  }

  setFocusedDmUserId(userId: string | null): void {
    this.focusedDmUserId = userId;
    this.sendFocusedDm();
  }

  subscribe(channelId: string): boolean {
    this.subscribedChannels.add(channelId);
    return this.send(CLIENT_MESSAGES.subscribe.build(channelId));
  }

  unsubscribe(channelId: string): boolean {
    this.subscribedChannels.delete(channelId);
    return this.send(CLIENT_MESSAGES.unsubscribe.build(channelId));
  }

  subscribeScope(scope: string): boolean {
    this.subscribedScopes.add(scope);
    return this.send(CLIENT_MESSAGES.subscribeScope.build(scope));
  }

  unsubscribeScope(scope: string): boolean {
    this.subscribedScopes.delete(scope);
    return this.send(CLIENT_MESSAGES.unsubscribeScope.build(scope));
  }

  voiceJoin(channelId: string, voiceSessionId: string, resume = false): boolean {
    this.voiceSessions.set(channelId, voiceSessionId);
    return this.send(CLIENT_MESSAGES.voiceJoin.build(channelId, voiceSessionId, resume));
  }

  /** Drops the channel's voice session and every queued frame that belongs to it. */
  forgetVoiceSession(channelId: string): void {
    const sessionId = this.voiceSessions.get(channelId);
    this.voiceSessions.delete(channelId);
    if (sessionId === undefined) return;
    this.pendingSends = this.pendingSends.filter((p) => p.voiceSessionId !== sessionId);
  }

  voiceSessionOf(channelId: string): string | undefined {
    return this.voiceSessions.get(channelId);
  }

  /** A voice event is ours when the channel has a session and the event names none or that one. */
  isCurrentVoiceSession(event: { channelId?: unknown; voiceSessionId?: unknown }): boolean {
    const current = typeof event.channelId === 'string' ? this.voiceSessions.get(event.channelId) : undefined;
    if (!current) return false;
    return event.voiceSessionId === undefined || event.voiceSessionId === null || event.voiceSessionId === '' || event.voiceSessionId === current;
  }

  // --- sending -----------------------------------------------------------------------------------

  /** True when the message was sent or queued, false when it was dropped. */
  send(input: ClientMessage): boolean {
    let message = input;
    if (message.type.startsWith('voice_') && typeof message.channel_id === 'string') {
      const own = message.voice_session_id;
      const remembered = this.voiceSessions.get(message.channel_id);
      const sessionId = typeof own === 'string' && own !== '' ? own : remembered;
      if (sessionId !== undefined) message = { ...message, voice_session_id: sessionId };
    }
    if (SIGNALLING.has(message.type) && !this.isReady()) return false;
    if (!this.activated && !this.destroyed) {
      this.activated = true;
      void this.connect();
    }
    const pending = this.toFrame(message);
    if (this.isReady()) {
      try {
        this.ws!.send(pending.text);
      } catch {
        this.pendingSends.unshift(pending);
      }
      return true;
    }
    if (this.destroyed) return false;
    if (this.pendingSends.length >= this.maxPendingSends) {
      this.env.toast(this.env.text('wsErr.notReconnected'), 'error');
      return false;
    }
    this.pendingSends.push(pending);
    return true;
  }

  private toFrame(message: ClientMessage): Pending {
    const { type, ...fields } = message;
    let frame: JsonObject;
    if (type === 'subscribe') frame = { op: Op.SUBSCRIBE, d: fields };
    else if (type === 'unsubscribe') frame = { op: Op.UNSUBSCRIBE, d: fields };
    else if (type === 'presence_update') frame = { op: Op.PRESENCE_UPDATE, d: fields };
    else frame = { op: Op.COMMAND, d: { request_id: this.requestId(), command: commandFor(type), payload: fields } };
    const pending: Pending = { text: JSON.stringify(frame) };
    if (typeof fields.voice_session_id === 'string') pending.voiceSessionId = fields.voice_session_id;
    return pending;
  }

  private requestId(): string {
    const uuid = this.env.random.uuid();
    if (uuid) return uuid;
    const digits = Math.floor(this.env.random.fraction() * 36 ** 8).toString(36);
    return `req_${this.env.clock.now().toString(36)}_${digits}`;
  }

  private writeFrame(frame: JsonObject): void {
    this.ws?.send(JSON.stringify(frame));
  }

  private sendFocusedDm(): void {
    this.send(CLIENT_MESSAGES.setFocusedDmUserId.build(this.focusedDmUserId));
  }

  private sendPresenceActive(): void {
    if (!this.isReady()) return;
    try {
      this.writeFrame({ op: Op.PRESENCE_UPDATE, d: { state: this.presenceActive ? 'active' : 'inactive' } });
    } catch {
      // Presence is sent again at the next ready.
    }
  }

  private flushPendingSends(): void {
    if (!this.isReady() || this.pendingSends.length === 0) return;
    const batch = this.pendingSends;
    this.pendingSends = [];
    for (let i = 0; i < batch.length; i++) {
      const socket = this.ws;
      let sent = false;
      if (socket && socket.readyState === SOCKET_OPEN) {
        try {
          socket.send(batch[i]!.text);
          sent = true;
        } catch {
          sent = false;
        }
      }
      if (!sent) {
        this.pendingSends = [...batch.slice(i), ...this.pendingSends];
        return;
      }
    }
  }

  private replaySubscriptions(): void {
    const clean = (values: Iterable<string>) => [...new Set([...values].map((v) => v.trim()).filter((v) => v !== ''))];
    try {
      for (const channelId of clean(this.subscribedChannels)) this.writeFrame({ op: Op.SUBSCRIBE, d: { channel_id: channelId } });
      for (const scope of clean(this.subscribedScopes)) this.writeFrame({ op: Op.SUBSCRIBE, d: { scope } });
    } catch {
      // A socket that fails here closes, and the next ready replays them again.
    }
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
      if (active()) this.handleSocketMessage(event.data);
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

  // --- incoming ----------------------------------------------------------------------------------

  private handleSocketMessage(data: unknown): void {
    if (typeof data !== 'string') return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      return;
    }
    try {
      this.handleGatewayEnvelope(parsed);
    } catch {
      // A frame the client cannot handle must not take the socket down.
    }
  }

  private handleGatewayEnvelope(value: unknown): void {
    if (!isJsonObject(value)) return;
    if (!Object.hasOwn(value, 'op')) {
      this.handleLegacyEnvelope(value);
      return;
    }
    this.gatewayRecovery.observeSequence(value.s);
    const d = value.d;
    switch (readOp(value.op)) {
      case Op.HELLO:
        if (isJsonObject(d)) this.takeHelloTimings(d);
        this.sendHandshake();
        return;
      case Op.HEARTBEAT:
        this.sendHeartbeat();
        return;
      case Op.DISPATCH:
        this.handleGatewayDispatch(isJsonObject(d) ? d : {}, value.s, value.t);
        return;
      case Op.HEARTBEAT_ACK:
        this.clearHeartbeatTimeout();
        return;
      case Op.INVALID_SESSION:
        this.gatewayRecovery.reset();
        this.sendIdentify();
        return;
      case Op.RECONNECT:
        if (isJsonObject(d) && typeof d.reason === 'string' && PLANNED_REASONS.has(d.reason)) this.plannedGatewayReconnect = true;
        this.failActiveConnection(ClientClose.reconnectRequested.code, ClientClose.reconnectRequested.reason);
        return;
      case Op.COMMAND_ERROR:
        this.env.toast(this.env.serverErrorText(isJsonObject(d) ? d.code : undefined, 'wsErr.sendFail'), 'error');
        return;
      case Op.SUBSCRIPTION_READY:
        if (this.gatewayRecovery.journalReplayEnabled && isJsonObject(d)) this.gatewayRecovery.journal.advance(d.scope, d.journal_cursor);
        if (isJsonObject(d) && typeof d.scope === 'string') {
          const scope = d.scope;
          for (const handler of Array.from(this.subscriptionHandlers)) this.safely(() => handler(scope));
        }
        return;
      default:
        // COMMAND_RESULT is not read; client-side codes from the server and unknown codes are ignored.
        return;
    }
  }

  private takeHelloTimings(d: JsonObject): void {
    const next = { ...this.productGateway };
    const interval = positiveMs(d.heartbeat_interval);
    const maxAge = positiveMs(d.connection_max_age);
    const resume = positiveMs(d.resume_timeout);
    if (interval !== undefined) next.heartbeatIntervalMs = interval;
    if (maxAge !== undefined) next.connectionMaxAgeMs = maxAge;
    if (resume !== undefined) next.resumeTimeoutMs = resume;
    this.productGateway = next;
  }

  private sendHandshake(): void {
    const recovery = this.gatewayRecovery;
    if (!recovery.canResume(this.productGateway.resumeSupported)) {
      this.sendIdentify();
      return;
    }
    const d: JsonObject = { session_id: recovery.sessionId, resume_token: recovery.resumeToken, seq: recovery.lastSequence };
    if (recovery.journalReplayEnabled) {
      d.capabilities = recovery.capabilities();
      d.journal_cursors = recovery.journal.snapshot();
    }
    this.writeFrame({ op: Op.RESUME, d });
  }

  private sendIdentify(): void {
    this.writeFrame({
      op: Op.IDENTIFY,
      d: {
        properties: { client: 'web', platform: this.env.platform(), build: 'production' },
        capabilities: this.gatewayRecovery.capabilities(),
      },
    });
  }

  private handleGatewayDispatch(d: JsonObject, s: unknown, t: unknown): void {
    const recovery = this.gatewayRecovery;
    if (t === 'READY') {
      recovery.reset();
      recovery.observeSequence(s);
      if (typeof d.session_id === 'string') recovery.sessionId = d.session_id;
      if (typeof d.resume_token === 'string') recovery.resumeToken = d.resume_token;
      if (recovery.journalReplayEnabled) recovery.journal.merge(d.journal_cursors);
      this.finishGatewayReady('fresh');
      return;
    }
    if (t === 'RESUMED') {
      if (recovery.journalReplayEnabled && isJsonObject(d.journal_cursors)) recovery.journal.replace(d.journal_cursors);
      this.finishGatewayReady('resumed');
      return;
    }
    if (recovery.journal.accept(d)) this.handleLegacyEnvelope(d);
  }

  private handleLegacyEnvelope(envelope: JsonObject): void {
    const event = normaliseEnvelope(envelope);
    const type = event.type;
    if (type === 'message' && Object.hasOwn(event, 'message')) {
      for (const handler of [...this.messageHandlers]) this.safely(() => handler(event.message));
      return;
    }
    if (type === 'message_error') {
      this.env.toast(this.env.serverErrorText(event.error, 'wsErr.sendFail'), 'error');
    }
    if (typeof type !== 'string') return;
    const handlers = this.eventHandlers.get(type);
    if (!handlers) return;
    for (const handler of [...handlers]) this.safely(() => (handler as Handler<JsonObject>)(event));
  }

  private finishGatewayReady(mode: ReconnectMode): void {
    this.clearConnectTimeout();
    this.gatewayReady = true;
    const now = this.env.clock.now();
    const downtimeMs = this.reconnectStartedAt === null ? 0 : Math.max(0, now - this.reconnectStartedAt);
    this.plannedGatewayReconnect = false;
    this.reconnectStartedAt = null;
    const isReconnect = !this.isInitialConnect;
    this.setStatus('connected');
    this.isInitialConnect = false;
    this.reconnectAttempt = 0;
    this.startHeartbeat();
    this.replaySubscriptions();
    this.sendPresenceActive();
    this.sendFocusedDm();
    this.flushPendingSends();
    if (!isReconnect) return;
    if (downtimeMs >= RESTORED_TOAST_AFTER_MS) this.env.toast(this.env.text('wsErr.reconnected'), 'success');
    for (const handler of [...this.reconnectHandlers]) this.safely(() => handler({ downtimeMs, mode }));
  }

  // --- heartbeat ---------------------------------------------------------------------------------

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.heartbeatInterval = this.env.clock.setInterval(() => this.sendHeartbeat(), this.productGateway.heartbeatIntervalMs);
    this.sendHeartbeat();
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

  private sendHeartbeat(): void {
    const socket = this.ws;
    const id = this.activeConnectionId;
    if (!socket || socket.readyState !== SOCKET_OPEN || id === 0) return;
    try {
      socket.send(JSON.stringify({ op: Op.HEARTBEAT, d: { seq: this.gatewayRecovery.lastSequence, sent_at: this.env.clock.now() } }));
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
      if (this.transport !== 'voice' && !this.safeVisible()) return;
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
    if (!this.plannedGatewayReconnect) this.setStatus('reconnecting');
    const delay = nextReconnectDelay(this.reconnectAttempt, this.realtimeEventsStream.reconnect, this.env.random.fraction());
    this.reconnectAttempt += 1;
    this.reconnectTimer = this.env.clock.setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }

  // --- end ---------------------------------------------------------------------------------------

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stopHeartbeat();
    this.clearReconnectTimer();
    this.clearConnectTimeout();
    this.activeConnectionId = 0;
    this.gatewayReady = false;
    this.gatewayRecovery.reset();
    const socket = this.ws;
    this.ws = null;
    this.closeSocket(socket, ClientClose.destroyed.code, ClientClose.destroyed.reason);
    this.messageHandlers.clear();
    this.eventHandlers.clear();
    this.statusHandlers.clear();
    this.reconnectHandlers.clear();
    this.pendingSends = [];
  }

  // --- small helpers -----------------------------------------------------------------------------

  private setStatus(status: GatewayStatus): void {
    if (this.status === status) return;
    this.status = status;
    for (const handler of [...this.statusHandlers]) this.safely(() => handler(status));
  }

  private clearReconnectTimer(): void {
    if (this.reconnectTimer !== null) this.env.clock.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private clearConnectTimeout(): void {
    if (this.connectTimeout !== null) this.env.clock.clearTimeout(this.connectTimeout);
    this.connectTimeout = null;
  }

  private safeVisible(): boolean {
    try {
      return this.env.isAppVisible();
    } catch {
      return true;
    }
  }

  /** One failing handler must not keep the others from their event. */
  private safely(run: () => void): void {
    try {
      run();
    } catch {
      // Handlers report their own failures.
    }
  }
}

// The plain client messages become methods of the client, straight from the catalogue's table.
const STATEFUL = new Set<string>([
  'subscribe', 'unsubscribe', 'subscribeScope', 'unsubscribeScope', 'setPresenceActive', 'setFocusedDmUserId', 'voiceJoin',
]);
type Catalogue = typeof CLIENT_MESSAGES;
type PlainName = Exclude<keyof Catalogue,
  'subscribe' | 'unsubscribe' | 'subscribeScope' | 'unsubscribeScope' | 'setPresenceActive' | 'setFocusedDmUserId' | 'voiceJoin'>;
export type GatewaySendMethods = { [K in PlainName]: (...args: Parameters<Catalogue[K]['build']>) => boolean };

export interface GatewayClient extends GatewaySendMethods {}

for (const [name, row] of Object.entries(CLIENT_MESSAGES)) {
  if (STATEFUL.has(name)) continue;
  const build = row.build as (...args: unknown[]) => ClientMessage;
  Object.defineProperty(GatewayClient.prototype, name, {
    value(this: GatewayClient, ...args: unknown[]) {
      return this.send(build(...args));
    },
    writable: true,
    configurable: true,
  });
}
