// The shared whiteboard of one shared screen: a ticketed WebSocket that keeps reconnecting, holds
// what was sent while it was down in a bounded queue, and is shared by every tile of the same
// screen through a reference count.

import { buildGatewaySocketUrl, fetchWhiteboardTicket, GATEWAY_PATHS, socketOriginCandidates, type WhiteboardTicket } from '../../realtime';
import { pageEnvironment, SOCKET_CONNECTING, SOCKET_OPEN, type GatewayClock, type GatewaySocket, type TimerHandle } from '../../realtime/environment';
import type { Stroke } from './model';

export type WhiteboardStatus = 'connecting' | 'connected' | 'reconnecting';

export interface WhiteboardListener {
  onState?: (strokes: Stroke[]) => void;
  onDraw?: (stroke: Stroke, done: boolean) => void;
  onStrokeCommitted?: (stroke: Stroke) => void;
  onStrokeRemoved?: (strokeId: string) => void;
  onCleared?: (userId: string) => void;
  onStatus?: (status: WhiteboardStatus) => void;
}

export interface WhiteboardEnvironment {
  createSocket: (url: string) => GatewaySocket;
  clock: GatewayClock;
  /** Uniform in [0, 1). */
  random: () => number;
  fetchTicket: (channelId: string, hostUserId: string, shareId: string) => Promise<WhiteboardTicket>;
  /** Socket addresses for a path, in the order reconnect attempts go through them. */
  socketOrigins: (path: string) => string[];
  serviceOrigin: () => string;
}

export const MAX_QUEUE = 512;
export const HEARTBEAT_MS = 4000;
export const HEARTBEAT_TIMEOUT_MS = 10_000;
export const CONNECT_TIMEOUT_MS = 10_000;

type Outbound = { type: string } & Record<string, unknown>;

export function whiteboardEnvironment(): WhiteboardEnvironment {
  const page = pageEnvironment();
  return {
    createSocket: (url) => new WebSocket(url) as unknown as GatewaySocket,
    clock: page.clock,
    random: () => Math.random(),
    fetchTicket: fetchWhiteboardTicket,
    socketOrigins: (path) => socketOriginCandidates(path, page.originSettings, page.serviceOrigin()),
    serviceOrigin: page.serviceOrigin,
  };
}

/** The delay before reconnect attempt `attempt` (0-based), jitter ±20 %, never under a second. */
export function reconnectDelay(attempt: number, r: number): number {
  const base = Math.min(1000 * 2 ** attempt, 15_000);
  return Math.max(1000, base + base * 0.2 * (2 * r - 1));
}

/** Drops what a full queue can spare best: the oldest partial "draw", else the oldest message. */
export function trimQueue(queue: Outbound[], max = MAX_QUEUE): void {
  while (queue.length > max) {
    const draw = queue.findIndex((m) => m.type === 'draw');
    queue.splice(draw >= 0 ? draw : 0, 1);
  }
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function numbers(value: unknown): number[] | undefined {
  return Array.isArray(value) ? value.filter((v): v is number => typeof v === 'number' && Number.isFinite(v)) : undefined;
}

/** A stroke from a "draw" or "stroke_committed" message; undefined without id, user or points. */
function strokeOf(m: Record<string, unknown>): Stroke | undefined {
  const id = text(m.stroke_id);
  const userId = text(m.user_id);
  const points = numbers(m.points);
  if (!id || !userId || !points) return undefined;
  return {
    id,
    userId,
    color: text(m.color) ?? '#ff5c5c',
    size: typeof m.size === 'number' && Number.isFinite(m.size) ? m.size : 4,
    points,
  };
}

export class WhiteboardGatewaySession {
  private socket: GatewaySocket | null = null;
  private readonly listeners = new Set<WhiteboardListener>();
  private destroyed = false;
  private attempt = 0;
  private reconnectTimer: TimerHandle | null = null;
  private heartbeatTimer: TimerHandle | null = null;
  private heartbeatTimeout: TimerHandle | null = null;
  private connectTimeout: TimerHandle | null = null;
  private status: WhiteboardStatus = 'connecting';
  private sequence = 0;
  private everConnected = false;
  private readonly queue: Outbound[] = [];

  constructor(
    readonly channelId: string,
    readonly hostUserId: string,
    readonly shareId: string,
    private readonly env: WhiteboardEnvironment = whiteboardEnvironment(),
  ) {
    void this.connect();
  }

  get currentStatus(): WhiteboardStatus {
    return this.status;
  }

  /** Messages waiting for an open socket (read by tests). */
  get queued(): readonly Outbound[] {
    return this.queue;
  }

  addListener(listener: WhiteboardListener): () => void {
    this.listeners.add(listener);
    listener.onStatus?.(this.status);
    return () => this.listeners.delete(listener);
  }

  sendDraw(strokeId: string, color: string, size: number, points: number[], done: boolean): void {
    this.send({ type: 'draw', stroke_id: strokeId, color, size, points, done });
  }

  sendCommit(stroke: Stroke): void {
    this.send({ type: 'commit', stroke_id: stroke.id, color: stroke.color, size: stroke.size, points: stroke.points });
  }

  sendRemove(strokeId: string): void {
    this.send({ type: 'remove', stroke_id: strokeId });
  }

  sendUndo(): void {
    this.send({ type: 'undo' });
  }

  sendClear(): void {
    this.send({ type: 'clear' });
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stopTimers();
    if (this.reconnectTimer !== null) this.env.clock.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      try {
        socket.close(1000, 'session closed');
      } catch {
        // already closing
      }
    }
    this.listeners.clear();
  }

  private async connect(): Promise<void> {
    if (this.destroyed) return;
    const seq = ++this.sequence;
    let ticket: WhiteboardTicket;
    try {
      ticket = await this.env.fetchTicket(this.channelId, this.hostUserId, this.shareId);
    } catch {
      if (!this.destroyed && seq === this.sequence) this.scheduleReconnect();
      return;
    }
    if (this.destroyed || seq !== this.sequence) return;
    this.open(this.socketUrl(ticket));
  }

  private socketUrl(ticket: WhiteboardTicket): string {
    let endpoint = ticket.gatewayUrl;
    let path = endpoint;
    try {
      path = new URL(endpoint, this.env.serviceOrigin()).pathname;
    } catch {
      // an unreadable address is used as it is
    }
    if (path === GATEWAY_PATHS.whiteboard) {
      const candidates = this.env.socketOrigins(path);
      if (candidates.length > 0) endpoint = candidates[this.attempt % candidates.length]!;
    }
    return buildGatewaySocketUrl(endpoint, ticket.ticket, this.env.serviceOrigin());
  }

  private open(url: string): void {
    let socket: GatewaySocket;
    try {
      socket = this.env.createSocket(url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    this.connectTimeout = this.env.clock.setTimeout(() => {
      this.connectTimeout = null;
      if (this.socket === socket && socket.readyState === SOCKET_CONNECTING) socket.close();
    }, CONNECT_TIMEOUT_MS);
    socket.onopen = () => {
      if (this.destroyed || this.socket !== socket) return;
      this.clear('connectTimeout');
      this.attempt = 0;
      this.everConnected = true;
      this.setStatus('connected');
      this.startHeartbeat(socket);
      this.flushQueue(socket);
    };
    socket.onmessage = (event) => {
      if (this.destroyed || this.socket !== socket) return;
      this.clear('heartbeatTimeout');
      if (typeof event.data !== 'string') return;
      let message: unknown;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (message && typeof message === 'object' && !Array.isArray(message)) this.dispatch(message as Record<string, unknown>);
    };
    socket.onclose = () => {
      if (this.destroyed || this.socket !== socket) return;
      this.socket = null;
      this.stopTimers();
      this.scheduleReconnect();
    };
    socket.onerror = () => undefined;
  }

  private flushQueue(socket: GatewaySocket): void {
    while (this.queue.length > 0 && this.socket === socket && socket.readyState === SOCKET_OPEN) {
      try {
        socket.send(JSON.stringify(this.queue[0]));
      } catch {
        socket.close();
        return;
      }
      this.queue.shift();
    }
  }

  private dispatch(m: Record<string, unknown>): void {
    const each = (run: (l: WhiteboardListener) => void) => {
      for (const l of [...this.listeners]) run(l);
    };
    switch (m.type) {
      case 'state': {
        const list = Array.isArray(m.strokes) ? m.strokes : [];
        const strokes: Stroke[] = [];
        for (const e of list) {
          if (!e || typeof e !== 'object') continue;
          const r = e as Record<string, unknown>;
          const id = text(r.id);
          const userId = text(r.user_id);
          if (!id || !userId) continue;
          strokes.push({
            id,
            userId,
            color: text(r.color) ?? '#ff5c5c',
            size: typeof r.size === 'number' && Number.isFinite(r.size) ? r.size : 4,
            points: numbers(r.points) ?? [],
          });
        }
        each((l) => l.onState?.(strokes));
        return;
      }
      case 'draw': {
        const stroke = strokeOf(m);
        if (stroke) each((l) => l.onDraw?.(stroke, m.done === true));
        return;
      }
      case 'stroke_committed': {
        const stroke = strokeOf(m);
        if (stroke) each((l) => l.onStrokeCommitted?.(stroke));
        return;
      }
      case 'stroke_removed': {
        const id = text(m.stroke_id);
        if (id) each((l) => l.onStrokeRemoved?.(id));
        return;
      }
      case 'cleared':
        each((l) => l.onCleared?.(typeof m.user_id === 'string' ? m.user_id : ''));
        return;
      default:
        return;
    }
  }

  private send(message: Outbound): void {
    const socket = this.socket;
    if (socket && socket.readyState === SOCKET_OPEN) {
      try {
        socket.send(JSON.stringify(message));
        return;
      } catch {
        // falls back to the queue; the close that follows reconnects
      }
    }
    this.queue.push(message);
    trimQueue(this.queue);
  }

  private startHeartbeat(socket: GatewaySocket): void {
    this.heartbeatTimer = this.env.clock.setInterval(() => {
      if (this.socket !== socket || socket.readyState !== SOCKET_OPEN) return;
      try {
        socket.send(JSON.stringify({ type: 'heartbeat' }));
      } catch {
        socket.close();
        return;
      }
      if (this.heartbeatTimeout === null) {
        this.heartbeatTimeout = this.env.clock.setTimeout(() => {
          this.heartbeatTimeout = null;
          if (this.socket === socket) socket.close();
        }, HEARTBEAT_TIMEOUT_MS);
      }
    }, HEARTBEAT_MS);
  }

  private scheduleReconnect(): void {
    if (this.destroyed || this.reconnectTimer !== null) return;
    // A board that was connected is reconnecting, even on the first attempt after the drop.
    this.setStatus(this.attempt === 0 && !this.everConnected ? 'connecting' : 'reconnecting');
    const delay = reconnectDelay(this.attempt, this.env.random());
    this.reconnectTimer = this.env.clock.setTimeout(() => {
      this.reconnectTimer = null;
      this.attempt++;
      void this.connect();
    }, delay);
  }

  private clear(which: 'connectTimeout' | 'heartbeatTimeout'): void {
    const handle = this[which];
    if (handle !== null) this.env.clock.clearTimeout(handle);
    this[which] = null;
  }

  private stopTimers(): void {
    this.clear('connectTimeout');
    this.clear('heartbeatTimeout');
    if (this.heartbeatTimer !== null) this.env.clock.clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = null;
  }

  private setStatus(status: WhiteboardStatus): void {
    if (this.status === status) return;
    this.status = status;
    for (const l of [...this.listeners]) l.onStatus?.(status);
  }
}

interface Held {
  session: WhiteboardGatewaySession;
  count: number;
}

const sessions = new Map<string, Held>();

export function whiteboardKey(channelId: string, hostUserId: string, shareId: string): string {
  return `${channelId} ${hostUserId} ${shareId}`;
}

/** The session of a shared screen, with the release that destroys it after its last user. */
export function acquireWhiteboard(
  channelId: string,
  hostUserId: string,
  shareId: string,
  env?: WhiteboardEnvironment,
): { session: WhiteboardGatewaySession; release: () => void } {
  const key = whiteboardKey(channelId, hostUserId, shareId);
  let held = sessions.get(key);
  if (!held) {
    held = { session: new WhiteboardGatewaySession(channelId, hostUserId, shareId, env), count: 0 };
    sessions.set(key, held);
  }
  held.count++;
  const entry = held;
  let released = false;
  return {
    session: entry.session,
    release: () => {
      if (released) return;
      released = true;
      entry.count--;
      if (entry.count === 0) {
        if (sessions.get(key) === entry) sessions.delete(key);
        entry.session.destroy();
      }
    },
  };
}
