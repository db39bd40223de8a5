// The realtime gateway of the fake service: WebSocket connections on the service's own port,
// sessions that outlive their sockets, per-scope journals for replay, commands and the events
// they cause. Route modules publish events through `publish`; the control port steers it through
// the test surface at the end (`control/gateway.ts` turns requests into those calls).

import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import { mayFollow } from '../domain/servers';
import { token, type Store } from '../store';
import { Journals, type JournalEntry } from './journal';
import { GATEWAY_SOCKET_PATHS, isJson, OP, text, type Frame, type Json } from './protocol';

export interface GatewaySettings {
  heartbeatIntervalMs: number;
  heartbeatTimeoutMs: number;
  resumeSupported: boolean;
  resumeTimeoutMs: number;
  /** How long a session whose socket closed may come back before what it held (a call) is let go. */
  detachGraceMs: number;
}

export const DEFAULT_SETTINGS: GatewaySettings = { heartbeatIntervalMs: 4000, heartbeatTimeoutMs: 10000, resumeSupported: true, resumeTimeoutMs: 120000, detachGraceMs: 5000 };

export interface PublishOptions {
  /** Only these members get the event, subscribed to the scope or not. */
  toUserIds?: string[];
  exceptUserIds?: string[];
  /** Delivered to whoever is connected now and never replayed (typing and the like). */
  ephemeral?: boolean;
}

export interface GatewaySession {
  id: string;
  resumeToken: string;
  userId: string;
  path: string;
  scopes: Set<string>;
  /** The scopes' heads when the session began: nothing older is ever replayed to it. */
  baseline: Map<string, number>;
  seq: number;
  connection: GatewayConnection | null;
  detachedAt: number | null;
  focusedDmUserId: string;
  presence: string;
}

export interface GatewayConnection {
  id: number;
  socket: WebSocket;
  userId: string;
  path: string;
  session: GatewaySession | null;
}

/** Which connections a test control means; a filter left out matches every connection. */
export interface ConnectionTarget {
  userId?: string;
  sessionId?: string;
  connectionId?: number;
  path?: string;
}

export interface ConnectionInfo {
  connectionId: number;
  userId: string;
  path: string;
  sessionId: string;
  scopes: string[];
  presence: string;
  focusedDmUserId: string;
}

export interface FrameLogEntry {
  seq: number;
  at: string;
  connectionId: number;
  userId: string;
  sessionId: string;
  direction: 'in' | 'out';
  frame: unknown;
}

export class GatewayCommandError extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

export interface CommandContext {
  store: Store;
  userId: string;
  session: GatewaySession;
  payload: Json;
  gateway: GatewayHub;
}

/** A command's answer; throw GatewayCommandError with the service's sentence to refuse it. */
export type CommandHandler = (context: CommandContext) => unknown;

/** Told of a session whose socket closed and that did not come back within the grace time. */
export type GoneHandler = (store: Store, session: GatewaySession) => void;

/** Told when a member's first socket opens (`true`) and when their last one stayed closed past the grace time. */
export type PresenceHandler = (store: Store, userId: string, connected: boolean) => void;

const LOG_LIMIT = 20_000;

export class GatewayHub {
  readonly commands = new Map<string, CommandHandler>();
  private readonly goneHandlers: GoneHandler[] = [];
  private readonly presenceHandlers: PresenceHandler[] = [];
  /** Members counted as connected: from their first socket until their last has been gone for the grace time. */
  private readonly present = new Set<string>();
  private readonly leaving = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly goneTimers = new Set<ReturnType<typeof setTimeout>>();
  settings: GatewaySettings = { ...DEFAULT_SETTINGS };
  private journals = new Journals();
  private readonly sessions = new Map<string, GatewaySession>();
  private readonly connections = new Set<GatewayConnection>();
  private readonly frameLog: FrameLogEntry[] = [];
  private readonly withheldAcks = new Set<string>();
  private logSeq = 0;
  private connectionSeq = 0;
  private readonly server = new WebSocketServer({ noServer: true });

  constructor(private readonly store: () => Store) {}

  // --- for route modules and tests ----------------------------------------------------------------

  /** Records an event in the scope's journal and sends it to every connected recipient. */
  publish(scope: string, type: string, data: Json = {}, options: PublishOptions = {}): { eventId: string; sequence: number } {
    const audience: { toUserIds?: string[]; exceptUserIds?: string[] } = {};
    if (options.toUserIds) audience.toUserIds = options.toUserIds;
    if (options.exceptUserIds) audience.exceptUserIds = options.exceptUserIds;
    if (options.ephemeral) {
      const entry: JournalEntry = { scope, sequence: 0, order: 0, eventId: '', type, data, ...audience };
      for (const session of this.liveSessions()) if (this.isRecipient(session, entry)) this.dispatch(session, entry);
      return { eventId: '', sequence: 0 };
    }
    const entry = this.journals.append(scope, type, data, audience);
    for (const session of this.liveSessions()) if (this.isRecipient(session, entry)) this.dispatch(session, entry);
    return { eventId: entry.eventId, sequence: entry.sequence };
  }

  /** Sends a live event to one session only (a call's events belong to its voice socket). */
  sendToSession(session: GatewaySession, type: string, data: Json = {}): void {
    this.dispatch(session, { scope: `user:${session.userId}`, sequence: 0, order: 0, eventId: '', type, data });
  }

  command(name: string, handler: CommandHandler): this {
    this.commands.set(name, handler);
    return this;
  }

  /** Runs when a session's socket closed and neither a resume nor a new socket took it back in time. */
  onSessionGone(handler: GoneHandler): this {
    this.goneHandlers.push(handler);
    return this;
  }

  /** Runs when a member comes to have a socket, and when the last one has stayed closed past the grace time. */
  onPresence(handler: PresenceHandler): this {
    this.presenceHandlers.push(handler);
    return this;
  }

  /** Connected users, for the shell's presence. */
  connectedUserIds(): Set<string> {
    return new Set([...this.connections].map((c) => c.userId));
  }

  // --- sockets ------------------------------------------------------------------------------------

  /** Takes an upgrade request of the service's port; false when it is not a gateway path. */
  upgrade(request: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const url = new URL(request.url ?? '/', 'http://gateway');
    if (!(GATEWAY_SOCKET_PATHS as readonly string[]).includes(url.pathname)) return false;
    const refuse = (status: number, error: string) => {
      const body = JSON.stringify({ error });
      socket.end(`HTTP/1.1 ${status} ${status === 400 ? 'Bad Request' : 'Unauthorized'}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`);
    };
    if (url.searchParams.get('v') !== '1' || url.searchParams.get('encoding') !== 'json') {
      refuse(400, 'invalid request');
      return true;
    }
    const ticket = url.searchParams.get('ticket') ?? '';
    if (!ticket) {
      refuse(401, 'missing websocket ticket');
      return true;
    }
    const tickets = this.store().wsTickets;
    const userId = tickets.get(ticket);
    if (!userId) {
      refuse(401, 'invalid websocket ticket');
      return true;
    }
    tickets.delete(ticket);
    this.server.handleUpgrade(request, socket, head, (ws) => this.accept(ws, userId, url.pathname));
    return true;
  }

  private accept(socket: WebSocket, userId: string, path: string): void {
    const connection: GatewayConnection = { id: ++this.connectionSeq, socket, userId, path, session: null };
    this.connections.add(connection);
    this.arrive(userId);
    socket.on('message', (data, binary) => {
      if (binary) return;
      this.receive(connection, data.toString());
    });
    socket.on('close', () => this.detach(connection));
    socket.on('error', () => this.detach(connection));
    this.send(connection, { op: OP.hello, d: { heartbeat_interval: this.settings.heartbeatIntervalMs, connection_max_age: 330000, resume_timeout: this.settings.resumeTimeoutMs } });
  }

  private arrive(userId: string): void {
    const pending = this.leaving.get(userId);
    if (pending) {
      clearTimeout(pending);
      this.leaving.delete(userId);
    }
    if (this.present.has(userId)) return;
    this.present.add(userId);
    for (const handler of this.presenceHandlers) handler(this.store(), userId, true);
  }

  // A socket that closes and comes back within the grace time (a dropped network, a resume) is no
  // change of presence for anyone watching.
  private depart(userId: string): void {
    if (this.leaving.has(userId) || [...this.connections].some((c) => c.userId === userId)) return;
    const store = this.store();
    const timer = setTimeout(() => {
      this.leaving.delete(userId);
      if (this.store() !== store || [...this.connections].some((c) => c.userId === userId) || !this.present.delete(userId)) return;
      for (const handler of this.presenceHandlers) handler(store, userId, false);
    }, this.settings.detachGraceMs);
    this.leaving.set(userId, timer);
  }

  private detach(connection: GatewayConnection): void {
    if (!this.connections.delete(connection)) return;
    this.depart(connection.userId);
    const session = connection.session;
    if (session && session.connection === connection) {
      session.connection = null;
      session.detachedAt = Date.now();
      const detachedAt = session.detachedAt;
      const store = this.store();
      const timer = setTimeout(() => {
        this.goneTimers.delete(timer);
        if (session.connection !== null || session.detachedAt !== detachedAt || this.store() !== store) return;
        for (const handler of this.goneHandlers) handler(store, session);
      }, this.settings.detachGraceMs);
      this.goneTimers.add(timer);
    }
  }

  private send(connection: GatewayConnection, frame: Frame | string): void {
    const raw = typeof frame === 'string';
    this.record(connection, 'out', raw ? frame : frame);
    if (connection.socket.readyState !== connection.socket.OPEN) return;
    connection.socket.send(raw ? frame : JSON.stringify(frame));
  }

  private record(connection: GatewayConnection, direction: 'in' | 'out', frame: unknown): void {
    this.frameLog.push({ seq: ++this.logSeq, at: new Date().toISOString(), connectionId: connection.id, userId: connection.userId,
      sessionId: connection.session?.id ?? '', direction, frame });
    if (this.frameLog.length > LOG_LIMIT) this.frameLog.splice(0, this.frameLog.length - LOG_LIMIT);
  }

  // --- frames from clients ------------------------------------------------------------------------

  private receive(connection: GatewayConnection, data: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(data);
    } catch {
      this.record(connection, 'in', data);
      return;
    }
    this.record(connection, 'in', frame);
    if (!isJson(frame)) return;
    const d = isJson(frame.d) ? frame.d : {};
    switch (frame.op) {
      case OP.heartbeat:
        if (!this.withheldAcks.has('*') && !this.withheldAcks.has(connection.userId)) this.send(connection, { op: OP.heartbeatAck });
        return;
      case OP.identify:
        this.identify(connection);
        return;
      case OP.resume:
        this.resume(connection, d);
        return;
    }
    const session = connection.session;
    // Nothing but the handshake counts before it.
    if (!session) return;
    switch (frame.op) {
      case OP.presenceUpdate:
        session.presence = text(d.state);
        return;
      case OP.subscribe:
        this.subscribe(connection, session, d);
        return;
      case OP.unsubscribe: {
        const scope = this.scopeOf(d);
        if (scope) session.scopes.delete(scope);
        return;
      }
      case OP.command:
        this.runCommand(connection, session, d);
        return;
    }
  }

  private identify(connection: GatewayConnection): void {
    if (connection.session) this.sessions.delete(connection.session.id);
    const session: GatewaySession = {
      id: `gs_${token(8)}`,
      resumeToken: token(16),
      userId: connection.userId,
      path: connection.path,
      scopes: new Set(),
      baseline: this.journals.heads(),
      seq: 0,
      connection,
      detachedAt: null,
      focusedDmUserId: '',
      presence: '',
    };
    this.sessions.set(session.id, session);
    connection.session = session;
    const own = `user:${connection.userId}`;
    this.send(connection, { op: OP.dispatch, t: 'READY', s: ++session.seq, d: {
      session_id: session.id, resume_token: session.resumeToken, user: { id: connection.userId },
      journal_cursors: { [own]: this.journals.head(own) },
    } });
  }

  private resume(connection: GatewayConnection, d: Json): void {
    const session = this.sessions.get(text(d.session_id));
    const fresh = session && (session.detachedAt === null || Date.now() - session.detachedAt <= this.settings.resumeTimeoutMs);
    const cursors = isJson(d.journal_cursors) ? d.journal_cursors : {};
    const replay = session && fresh && session.userId === connection.userId && session.resumeToken === text(d.resume_token)
      && this.settings.resumeSupported ? this.missedEvents(session, cursors) : undefined;
    if (!session || !replay) {
      this.send(connection, { op: OP.invalidSession, d: { resumable: false } });
      return;
    }
    // A client that comes back before its old socket was noticed gone takes the session over.
    const previous = session.connection;
    if (previous && previous !== connection) {
      previous.session = null;
      previous.socket.terminate();
    }
    session.connection = connection;
    session.detachedAt = null;
    connection.session = session;
    const scopes = new Set([...Object.keys(cursors).map((s) => s.trim()).filter(Boolean), `user:${session.userId}`]);
    for (const entry of replay) {
      scopes.add(entry.scope);
      this.dispatch(session, entry);
    }
    const heads = Object.fromEntries([...scopes].map((scope) => [scope, this.journals.head(scope)]));
    this.send(connection, { op: OP.dispatch, t: 'RESUMED', s: ++session.seq, d: { journal_cursors: heads } });
  }

  /** What the session missed, in publish order; undefined when the journal no longer reaches back. */
  private missedEvents(session: GatewaySession, cursors: Json): JournalEntry[] | undefined {
    const missed: JournalEntry[] = [];
    for (const scope of this.journals.names()) {
      const given = cursors[scope];
      const from = typeof given === 'number' && Number.isSafeInteger(given) && given >= 0 ? given : session.baseline.get(scope) ?? 0;
      const entries = this.journals.after(scope, Math.max(from, session.baseline.get(scope) ?? 0));
      if (entries === undefined) return undefined;
      missed.push(...entries.filter((e) => this.isRecipient(session, e)));
    }
    return missed.sort((a, b) => a.order - b.order);
  }

  private scopeOf(d: Json): string {
    const channelId = text(d.channel_id);
    return channelId ? `channel:${channelId}` : text(d.scope);
  }

  private subscribe(connection: GatewayConnection, session: GatewaySession, d: Json): void {
    const scope = this.scopeOf(d);
    // A scope the member may not follow is left out silently, as the service does.
    if (!scope || !mayFollow(this.store(), session.userId, scope)) return;
    session.scopes.add(scope);
    this.send(connection, { op: OP.subscriptionReady, d: { scope, journal_cursor: this.journals.head(scope) } });
  }

  private runCommand(connection: GatewayConnection, session: GatewaySession, d: Json): void {
    const requestId = text(d.request_id);
    const command = text(d.command);
    const handler = this.commands.get(command);
    const payload = isJson(d.payload) ? d.payload : {};
    if (!handler) {
      this.send(connection, { op: OP.commandError, d: { request_id: requestId, command, code: 'unknown command' } });
      return;
    }
    try {
      const result = handler({ store: this.store(), userId: session.userId, session, payload, gateway: this });
      this.send(connection, { op: OP.commandResult, d: { request_id: requestId, command, ok: true, result: result ?? null } });
    } catch (error) {
      const code = error instanceof GatewayCommandError ? error.code : 'server error';
      this.send(connection, { op: OP.commandError, d: { request_id: requestId, command, code } });
    }
  }

  // --- delivery -----------------------------------------------------------------------------------

  private liveSessions(): GatewaySession[] {
    return [...this.connections].flatMap((c) => (c.session && c.session.connection === c ? [c.session] : []));
  }

  private isRecipient(session: GatewaySession, entry: JournalEntry): boolean {
    if (entry.exceptUserIds?.includes(session.userId)) return false;
    if (entry.toUserIds) return entry.toUserIds.includes(session.userId);
    return entry.scope === `user:${session.userId}` || session.scopes.has(entry.scope);
  }

  private dispatch(session: GatewaySession, entry: JournalEntry, eventId = entry.eventId): void {
    const connection = session.connection;
    if (!connection) return;
    const d: Json = { type: entry.type, ...entry.data };
    if (eventId) {
      d.event_id = eventId;
      d.scope = entry.scope;
      d.journal_cursor = { scope: entry.scope, sequence: entry.sequence };
    }
    this.send(connection, { op: OP.dispatch, t: entry.type.toUpperCase(), s: ++session.seq, d });
  }

  // --- test surface -------------------------------------------------------------------------------

  /** The connections a control names; every filter left out matches all. */
  pick(target: ConnectionTarget): GatewayConnection[] {
    return [...this.connections].filter((c) =>
      (target.userId === undefined || c.userId === target.userId)
      && (target.sessionId === undefined || c.session?.id === target.sessionId)
      && (target.connectionId === undefined || c.id === target.connectionId)
      && (target.path === undefined || c.path === target.path));
  }

  frames(since: number, userId: string | null): FrameLogEntry[] {
    return this.frameLog.filter((e) => e.seq > since && (!userId || e.userId === userId));
  }

  openConnections(): ConnectionInfo[] {
    return [...this.connections].map((c) => ({ connectionId: c.id, userId: c.userId, path: c.path, sessionId: c.session?.id ?? '',
      scopes: [...(c.session?.scopes ?? [])], presence: c.session?.presence ?? '', focusedDmUserId: c.session?.focusedDmUserId ?? '' }));
  }

  /** Ends sockets: without a close frame, as a lost network would, or with `code` when given. */
  drop(target: ConnectionTarget, close?: { code: number; reason: string }): number {
    const picked = this.pick(target);
    for (const c of picked) {
      if (close) c.socket.close(close.code, close.reason);
      else c.socket.terminate();
    }
    return picked.length;
  }

  /** Sends a journaled event again to its live recipients, with its id or a new one. */
  redeliver(eventId: string, options: { newId: boolean; userId?: string }): { delivered: number; eventId: string } | undefined {
    const entry = this.journals.byEventId(eventId);
    if (!entry) return undefined;
    const id = options.newId ? `ev_${token(8)}` : entry.eventId;
    const sessions = this.liveSessions().filter((s) => this.isRecipient(s, entry) && (options.userId === undefined || s.userId === options.userId));
    for (const session of sessions) this.dispatch(session, entry, id);
    return { delivered: sessions.length, eventId: id };
  }

  /** Stops (or resumes) answering the heartbeats of a user, or of everyone ("*"). */
  withholdAcks(who: string, withhold: boolean): void {
    if (withhold) this.withheldAcks.add(who);
    else this.withheldAcks.delete(who);
  }

  /** Sends a frame as it is, a text or an object, to the connections named. */
  sendRaw(target: ConnectionTarget, frame: unknown): number {
    const picked = this.pick(target);
    for (const c of picked) this.send(c, typeof frame === 'string' ? frame : JSON.stringify(frame));
    return picked.length;
  }

  askReconnect(target: ConnectionTarget, reason: string): number {
    const picked = this.pick(target);
    for (const c of picked) this.send(c, { op: OP.reconnect, d: { reason } });
    return picked.length;
  }

  /** Forgets sessions so their next RESUME is refused; `live` also tells the connections named now. */
  invalidate(userId: string | undefined, live: ConnectionTarget | null): void {
    for (const session of [...this.sessions.values()]) {
      if (userId === undefined || session.userId === userId) this.sessions.delete(session.id);
    }
    if (live) for (const c of this.pick(live)) this.send(c, { op: OP.invalidSession, d: { resumable: false } });
  }

  reset(): void {
    for (const timer of this.goneTimers) clearTimeout(timer);
    this.goneTimers.clear();
    for (const timer of this.leaving.values()) clearTimeout(timer);
    this.leaving.clear();
    this.present.clear();
    for (const c of this.connections) c.socket.terminate();
    this.connections.clear();
    this.sessions.clear();
    this.frameLog.length = 0;
    this.withheldAcks.clear();
    this.settings = { ...DEFAULT_SETTINGS };
    this.journals = new Journals();
  }

  close(): Promise<void> {
    for (const timer of this.leaving.values()) clearTimeout(timer);
    this.leaving.clear();
    for (const timer of this.goneTimers) clearTimeout(timer);
    this.goneTimers.clear();
    for (const c of this.connections) c.socket.terminate();
    this.connections.clear();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
