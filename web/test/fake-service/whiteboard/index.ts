// The shared whiteboards of shared screens: one-time tickets on the REST side, and a WebSocket per
// participant on `/api/gateway/whiteboard/connect`. The service decides what undo, remove and
// clear take away: the sharing user (the host) may take anyone's strokes, others only their own.

import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import { fail, json, type Router } from '../router';
import { token } from '../store';

export const WHITEBOARD_PATH = '/api/gateway/whiteboard/connect';
const TICKET_TTL_MS = 60_000;

export interface BoardStroke {
  id: string;
  user_id: string;
  color: string;
  size: number;
  points: number[];
}

export interface BoardInfo {
  key: string;
  channelId: string;
  hostUserId: string;
  shareId: string;
  strokes: Array<BoardStroke & { committed: boolean }>;
  commits: Record<string, number>;
  drawn: Record<string, number>;
  participants: string[];
}

interface Board {
  channelId: string;
  hostUserId: string;
  shareId: string;
  /** Committed and in-progress strokes, in the order they began. */
  strokes: Map<string, BoardStroke & { committed: boolean }>;
  /** How many commits arrived per stroke id, so tests can tell a stroke was sent exactly once. */
  commits: Map<string, number>;
  /** Coordinates received through "draw" messages per stroke: a repeated message shows as a surplus. */
  drawn: Map<string, number>;
  sockets: Set<Participant>;
}

interface Participant {
  socket: WebSocket;
  userId: string;
  board: Board;
}

interface Ticket {
  userId: string;
  key: string;
  channelId: string;
  hostUserId: string;
  shareId: string;
  expires: number;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const points = (v: unknown) => (Array.isArray(v) ? v.filter((n): n is number => typeof n === 'number' && Number.isFinite(n)) : []);

export class WhiteboardHub {
  private readonly server = new WebSocketServer({ noServer: true });
  private readonly tickets = new Map<string, Ticket>();
  private readonly boards = new Map<string, Board>();
  /** Users whose sockets are refused for now (a test keeps a member offline). */
  private readonly held = new Set<string>();

  routes(router: Router): void {
    router.signedIn('POST', '/gateway/whiteboard/ticket', (r, user) => {
      const body = (r.body ?? {}) as Record<string, unknown>;
      const channelId = text(body.channelId);
      const hostUserId = text(body.hostUserId);
      const shareId = text(body.screenShareSessionId);
      if (!channelId || !hostUserId) return fail(400, 'invalid body');
      const channel = r.store.channels.get(channelId);
      const server = channel ? r.store.servers.get(channel.serverId) : undefined;
      if (!channel || !server) return fail(404, 'channel not found');
      if (!server.members.has(user.id) || !server.members.has(hostUserId)) return fail(404, 'channel not found');
      const ticket = token();
      this.tickets.set(ticket, { userId: user.id, key: `${channelId} ${hostUserId} ${shareId}`, channelId, hostUserId, shareId, expires: Date.now() + TICKET_TTL_MS });
      return json(200, { ticket, expiresIn: TICKET_TTL_MS / 1000, gatewayUrl: WHITEBOARD_PATH });
    });
  }

  upgrade(request: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const url = new URL(request.url ?? '/', 'http://whiteboard');
    if (url.pathname !== WHITEBOARD_PATH) return false;
    const refuse = (status: number, error: string) => {
      const body = JSON.stringify({ error });
      socket.end(`HTTP/1.1 ${status} Refused\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`);
    };
    const ticket = this.tickets.get(url.searchParams.get('ticket') ?? '');
    if (url.searchParams.get('v') !== '1' || url.searchParams.get('encoding') !== 'json') {
      refuse(400, 'invalid request');
      return true;
    }
    if (!ticket || ticket.expires < Date.now()) {
      refuse(401, 'invalid websocket ticket');
      return true;
    }
    this.tickets.delete(url.searchParams.get('ticket')!);
    if (this.held.has(ticket.userId)) {
      refuse(503, 'service unavailable');
      return true;
    }
    this.server.handleUpgrade(request, socket, head, (ws) => this.accept(ws, ticket));
    return true;
  }

  private accept(socket: WebSocket, ticket: Ticket): void {
    let board = this.boards.get(ticket.key);
    if (!board) {
      board = { channelId: ticket.channelId, hostUserId: ticket.hostUserId, shareId: ticket.shareId, strokes: new Map(), commits: new Map(), drawn: new Map(), sockets: new Set() };
      this.boards.set(ticket.key, board);
    }
    const me: Participant = { socket, userId: ticket.userId, board };
    board.sockets.add(me);
    socket.on('message', (data, binary) => {
      if (binary) return;
      let message: Record<string, unknown>;
      try {
        message = JSON.parse(data.toString()) as Record<string, unknown>;
      } catch {
        return;
      }
      if (message && typeof message === 'object') this.receive(me, message);
    });
    const leave = () => board.sockets.delete(me);
    socket.on('close', leave);
    socket.on('error', leave);
    socket.send(JSON.stringify({ type: 'state', strokes: [...board.strokes.values()].map(({ committed: _c, ...s }) => s) }));
  }

  private receive(me: Participant, m: Record<string, unknown>): void {
    const { board, userId } = me;
    const isHost = userId === board.hostUserId;
    const others = (payload: unknown) => this.broadcast(board, payload, me);
    const all = (payload: unknown) => this.broadcast(board, payload);
    switch (m.type) {
      case 'heartbeat':
        me.socket.send(JSON.stringify({ type: 'heartbeat_ack' }));
        return;
      case 'draw': {
        const id = text(m.stroke_id);
        if (!id) return;
        const known = board.strokes.get(id);
        if (known && known.user_id !== userId) return;
        const color = text(m.color) || '#ff5c5c';
        const size = typeof m.size === 'number' ? m.size : 4;
        const pts = points(m.points);
        board.drawn.set(id, (board.drawn.get(id) ?? 0) + pts.length);
        if (known) known.points.push(...pts);
        else board.strokes.set(id, { id, user_id: userId, color, size, points: pts, committed: false });
        others({ type: 'draw', stroke_id: id, user_id: userId, color, size, points: pts, done: m.done === true });
        return;
      }
      case 'commit': {
        const id = text(m.stroke_id);
        if (!id) return;
        const known = board.strokes.get(id);
        if (known && known.user_id !== userId) return;
        board.commits.set(id, (board.commits.get(id) ?? 0) + 1);
        const stroke = { id, user_id: userId, color: text(m.color) || '#ff5c5c', size: typeof m.size === 'number' ? m.size : 4, points: points(m.points) };
        board.strokes.set(id, { ...stroke, committed: true });
        all({ type: 'stroke_committed', stroke_id: id, user_id: userId, color: stroke.color, size: stroke.size, points: stroke.points });
        return;
      }
      case 'remove': {
        const id = text(m.stroke_id);
        const known = board.strokes.get(id);
        if (!known || (!isHost && known.user_id !== userId)) return;
        board.strokes.delete(id);
        all({ type: 'stroke_removed', stroke_id: id });
        return;
      }
      case 'undo': {
        const own = [...board.strokes.values()].filter((s) => s.user_id === userId);
        const last = own[own.length - 1];
        if (!last) return;
        board.strokes.delete(last.id);
        all({ type: 'stroke_removed', stroke_id: last.id });
        return;
      }
      case 'clear':
        for (const [id, s] of board.strokes) if (isHost || s.user_id === userId) board.strokes.delete(id);
        all({ type: 'cleared', user_id: isHost ? '' : userId });
        return;
      default:
        return;
    }
  }

  private broadcast(board: Board, payload: unknown, except?: Participant): void {
    const data = JSON.stringify(payload);
    for (const p of board.sockets) if (p !== except && p.socket.readyState === p.socket.OPEN) p.socket.send(data);
  }

  // --- test surface (the control port's /whiteboard/* requests, `control/whiteboard.ts`) ------

  /** Each board with its strokes, commits and coordinates received per stroke, and who is on it. */
  boardList(): BoardInfo[] {
    return [...this.boards.entries()].map(([k, b]) => ({
      key: k,
      channelId: b.channelId,
      hostUserId: b.hostUserId,
      shareId: b.shareId,
      strokes: [...b.strokes.values()],
      commits: Object.fromEntries(b.commits),
      drawn: Object.fromEntries(b.drawn),
      participants: [...b.sockets].map((p) => p.userId),
    }));
  }

  /** Cuts the sockets (of one user, or everyone) without a closing handshake, as a lost network would. */
  drop(userId: string | undefined): number {
    let dropped = 0;
    for (const b of this.boards.values()) {
      for (const p of b.sockets) {
        if (userId && p.userId !== userId) continue;
        p.socket.terminate();
        dropped++;
      }
    }
    return dropped;
  }

  /** Refuses (or admits again) a user's sockets; answers who is held. */
  hold(userId: string, on: boolean): string[] {
    if (on) this.held.add(userId);
    else this.held.delete(userId);
    return [...this.held];
  }

  reset(): void {
    for (const b of this.boards.values()) for (const p of b.sockets) p.socket.terminate();
    this.boards.clear();
    this.tickets.clear();
    this.held.clear();
  }

  async close(): Promise<void> {
    this.reset();
    await new Promise((r) => this.server.close(r));
  }
}
