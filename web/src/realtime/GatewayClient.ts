// One realtime connection to the service, as the rest of the client sees it. It survives
// everything a network does to a socket: the connection under it comes back with back-off, the
// session is resumed when the service allows it, events replayed after a resume are told apart by
// their ids, and messages written while the socket is down wait in a bounded queue.
//
// Three parts do the work: the connection (socket, deadline, heartbeat, back-off), the frame
// decoder (what a received frame asks for) and the session (what each ready sends again). This
// class carries the decoded actions out and keeps the handlers.

import { CLIENT_MESSAGES, commandFor, type ClientMessage, type GatewayEvent, type GatewayEventType } from './catalogue';
import { appIsVisible, GatewayConnection, type GatewayTransport } from './connection';
import { decodeFrame, type FrameAction } from './decoder';
import type { GatewayDiscovery } from './discovery';
import { pageEnvironment, type GatewayEnvironment } from './environment';
import { Op, type JsonObject } from './frames';
import { GatewayRecovery } from './recovery';
import type { RealtimeCanaryCircuitBreaker } from './canary';
import type { ReconnectPolicy } from './backoff';
import { GatewaySession, MAX_PENDING_SENDS, type PendingSend } from './session';

export { CONNECT_TIMEOUT_MS, type GatewayTransport } from './connection';
export { normaliseEnvelope } from './decoder';
export { MAX_PENDING_SENDS } from './session';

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

const RESTORED_TOAST_AFTER_MS = 10_000;
const SIGNALLING = new Set(['voice_offer', 'voice_answer', 'voice_ice']);

type Handler<T> = (value: T) => void;

export class GatewayClient {
  readonly transport: GatewayTransport;
  readonly lazy: boolean;
  readonly realtimeCanary: boolean;
  readonly gatewayRecovery = new GatewayRecovery(true);
  readonly realtimeEventsStream: { reconnect: ReconnectPolicy };
  readonly realtimeCanaryCircuitBreaker: RealtimeCanaryCircuitBreaker;
  readonly maxPendingSends = MAX_PENDING_SENDS;

  status: GatewayStatus = 'connecting';

  private readonly env: GatewayEnvironment;
  private readonly connection: GatewayConnection;
  private readonly session: GatewaySession;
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
    this.session = new GatewaySession(appIsVisible(this.env), this.maxPendingSends);
    this.connection = new GatewayConnection({ transport: this.transport, realtimeCanary: this.realtimeCanary }, this.env, {
      received: (data) => this.handleSocketMessage(data),
      reconnecting: () => this.setStatus('reconnecting'),
      lastSequence: () => this.gatewayRecovery.lastSequence,
    });
    this.realtimeEventsStream = this.connection.realtimeEventsStream;
    this.realtimeCanaryCircuitBreaker = this.connection.realtimeCanaryCircuitBreaker;
    if (!this.lazy) this.connection.activate();
  }

  /** The discovery record the connection works from (HELLO may change its timings). */
  get productGateway(): GatewayDiscovery {
    return this.connection.productGateway;
  }

  get reconnectAttempt(): number {
    return this.connection.reconnectAttempt;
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
    return this.connection.isReady();
  }

  // --- commands that keep state ------------------------------------------------------------------

  wake(): void {
    if (!this.isReady()) {
      this.connection.wake();
      return;
    }
    this.sendFocusedDm();
    this.connection.sendHeartbeat();
  }

  setPresenceActive(active: boolean): void {
    this.session.presenceActive = active;
    this.sendPresenceActive();
  }

  setFocusedDmUserId(userId: string | null): void {
    this.session.focusedDmUserId = userId;
    this.sendFocusedDm();
  }

  subscribe(channelId: string): boolean {
    this.session.subscribedChannels.add(channelId);
    return this.send(CLIENT_MESSAGES.subscribe.build(channelId));
  }

  unsubscribe(channelId: string): boolean {
    this.session.subscribedChannels.delete(channelId);
    return this.send(CLIENT_MESSAGES.unsubscribe.build(channelId));
  }

  subscribeScope(scope: string): boolean {
    this.session.subscribedScopes.add(scope);
    return this.send(CLIENT_MESSAGES.subscribeScope.build(scope));
  }

  unsubscribeScope(scope: string): boolean {
    this.session.subscribedScopes.delete(scope);
    return this.send(CLIENT_MESSAGES.unsubscribeScope.build(scope));
  }

  voiceJoin(channelId: string, voiceSessionId: string, resume = false): boolean {
    this.session.joinVoice(channelId, voiceSessionId);
    return this.send(CLIENT_MESSAGES.voiceJoin.build(channelId, voiceSessionId, resume));
  }

  /** Drops the channel's voice session and every queued frame that belongs to it. */
  forgetVoiceSession(channelId: string): void {
    this.session.forgetVoiceSession(channelId);
  }

  voiceSessionOf(channelId: string): string | undefined {
    return this.session.voiceSessionOf(channelId);
  }

  /** A voice event is ours when the channel has a session and the event names none or that one. */
  isCurrentVoiceSession(event: { channelId?: unknown; voiceSessionId?: unknown }): boolean {
    return this.session.isCurrentVoiceSession(event);
  }

  // --- sending -----------------------------------------------------------------------------------

  /** True when the message was sent or queued, false when it was dropped. */
  send(input: ClientMessage): boolean {
    const message = this.session.withVoiceSession(input);
    if (SIGNALLING.has(message.type) && !this.isReady()) return false;
    this.connection.activate();
    const pending = this.toFrame(message);
    if (this.isReady()) {
      if (!this.connection.tryWrite(pending.text)) this.session.enqueueFirst(pending);
      return true;
    }
    if (this.connection.isDestroyed) return false;
    if (!this.session.enqueue(pending)) {
      this.env.toast(this.env.text('wsErr.notReconnected'), 'error');
      return false;
    }
    return true;
  }

  private toFrame(message: ClientMessage): PendingSend {
    const { type, ...fields } = message;
    let frame: JsonObject;
    if (type === 'subscribe') frame = { op: Op.SUBSCRIBE, d: fields };
    else if (type === 'unsubscribe') frame = { op: Op.UNSUBSCRIBE, d: fields };
    else if (type === 'presence_update') frame = { op: Op.PRESENCE_UPDATE, d: fields };
    else frame = { op: Op.COMMAND, d: { request_id: this.requestId(), command: commandFor(type), payload: fields } };
    const pending: PendingSend = { text: JSON.stringify(frame) };
    if (typeof fields.voice_session_id === 'string') pending.voiceSessionId = fields.voice_session_id;
    return pending;
  }

  private requestId(): string {
    const uuid = this.env.random.uuid();
    if (uuid) return uuid;
    const digits = Math.floor(this.env.random.fraction() * 36 ** 8).toString(36);
    return `req_${this.env.clock.now().toString(36)}_${digits}`;
  }

  private sendFocusedDm(): void {
    this.send(this.session.focusedDmMessage());
  }

  private sendPresenceActive(): void {
    if (!this.isReady()) return;
    try {
      this.connection.write(this.session.presenceFrame());
    } catch {
      // Presence is sent again at the next ready.
    }
  }

  private flushPendingSends(): void {
    if (!this.isReady()) return;
    this.session.flushPendingSends((text) => this.connection.tryWrite(text));
  }

  private replaySubscriptions(): void {
    try {
      for (const frame of this.session.subscriptionFrames()) this.connection.write(frame);
    } catch {
      // A socket that fails here closes, and the next ready replays them again.
    }
  }

  // --- incoming ----------------------------------------------------------------------------------

  private handleSocketMessage(data: unknown): void {
    try {
      for (const action of decodeFrame(data)) this.handleGatewayEnvelope(action);
    } catch {
      // A frame the client cannot handle must not take the socket down.
    }
  }

  /** Carries out one decoded frame: handshake, heartbeat, ready and resume, errors, events. */
  private handleGatewayEnvelope(action: FrameAction): void {
    const recovery = this.gatewayRecovery;
    switch (action.kind) {
      case 'sequence':
        recovery.observeSequence(action.value);
        return;
      case 'hello':
        this.connection.takeHelloTimings(action.timings);
        this.sendHandshake();
        return;
      case 'heartbeat':
        this.connection.sendHeartbeat();
        return;
      case 'heartbeatAck':
        this.connection.heartbeatAcked();
        return;
      case 'ready':
        this.startFreshSession(action);
        return;
      case 'resumed':
        this.finishResume(action.journalCursors);
        return;
      case 'invalidSession':
        recovery.reset();
        this.sendIdentify();
        return;
      case 'reconnect':
        this.connection.reconnectRequested(action.planned);
        return;
      case 'commandError':
        this.env.toast(this.env.serverErrorText(action.code, 'wsErr.sendFail'), 'error');
        return;
      case 'subscriptionReady':
        if (recovery.journalReplayEnabled) recovery.journal.advance(action.scope, action.cursor);
        if (typeof action.scope === 'string') {
          const scope = action.scope;
          for (const handler of Array.from(this.subscriptionHandlers)) this.safely(() => handler(scope));
        }
        return;
      case 'event':
        if (action.journal === undefined || recovery.journal.accept(action.journal)) this.handleLegacyEnvelope(action.event);
        return;
    }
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
    this.connection.write({ op: Op.RESUME, d });
  }

  private sendIdentify(): void {
    this.connection.write({
      op: Op.IDENTIFY,
      d: {
        properties: { client: 'web', platform: this.env.platform(), build: 'production' },
        capabilities: this.gatewayRecovery.capabilities(),
      },
    });
  }

  private startFreshSession(ready: Extract<FrameAction, { kind: 'ready' }>): void {
    const recovery = this.gatewayRecovery;
    recovery.reset();
    recovery.observeSequence(ready.sequence);
    if (ready.sessionId !== undefined) recovery.sessionId = ready.sessionId;
    if (ready.resumeToken !== undefined) recovery.resumeToken = ready.resumeToken;
    if (recovery.journalReplayEnabled) recovery.journal.merge(ready.journalCursors);
    this.finishGatewayReady('fresh');
  }

  private finishResume(journalCursors: JsonObject | undefined): void {
    const recovery = this.gatewayRecovery;
    if (recovery.journalReplayEnabled && journalCursors !== undefined) recovery.journal.replace(journalCursors);
    this.finishGatewayReady('resumed');
  }

  /** Hands an event envelope to its handlers: messages to onMessage, everything else by its type. */
  private handleLegacyEnvelope(event: JsonObject): void {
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
    const { downtimeMs, isReconnect } = this.connection.markReady();
    this.setStatus('connected');
    this.connection.startHeartbeat();
    this.replaySubscriptions();
    this.sendPresenceActive();
    this.sendFocusedDm();
    this.flushPendingSends();
    if (!isReconnect) return;
    if (downtimeMs >= RESTORED_TOAST_AFTER_MS) this.env.toast(this.env.text('wsErr.reconnected'), 'success');
    for (const handler of [...this.reconnectHandlers]) this.safely(() => handler({ downtimeMs, mode }));
  }

  // --- end ---------------------------------------------------------------------------------------

  destroy(): void {
    if (this.connection.isDestroyed) return;
    this.gatewayRecovery.reset();
    this.connection.destroy();
    this.messageHandlers.clear();
    this.eventHandlers.clear();
    this.statusHandlers.clear();
    this.reconnectHandlers.clear();
    this.session.clearPendingSends();
  }

  // --- small helpers -----------------------------------------------------------------------------

  private setStatus(status: GatewayStatus): void {
    if (this.status === status) return;
    this.status = status;
    for (const handler of [...this.statusHandlers]) this.safely(() => handler(status));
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
