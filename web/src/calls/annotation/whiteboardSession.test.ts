import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GatewaySocket } from '../../realtime/environment';
import { acquireWhiteboard, WhiteboardGatewaySession, type WhiteboardEnvironment, type WhiteboardStatus } from './whiteboardSession';

class FakeSocket implements GatewaySocket {
  readyState = 0;
  sent: unknown[] = [];
  closed: [number | undefined, string | undefined] | null = null;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string; wasClean: boolean }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(text: string) {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(JSON.parse(text));
  }
  close(code?: number, reason?: string) {
    this.closed = [code, reason];
    this.readyState = 3;
    this.onclose?.({ code: code ?? 1006, reason: reason ?? '', wasClean: false });
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(message: unknown) {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }
}

function env(overrides: Partial<WhiteboardEnvironment> = {}) {
  const sockets: FakeSocket[] = [];
  const tickets: string[][] = [];
  const e: WhiteboardEnvironment = {
    createSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    clock: {
      now: () => Date.now(),
      setTimeout: (run, ms) => setTimeout(run, ms),
      clearTimeout: (h) => clearTimeout(h),
      setInterval: (run, ms) => setInterval(run, ms),
      clearInterval: (h) => clearInterval(h),
    },
    random: () => 0.5,
    fetchTicket: async (...ids) => {
      tickets.push(ids);
      return { ticket: `t${tickets.length}`, expiresIn: 60, gatewayUrl: '/api/gateway/whiteboard/connect' };
    },
    socketOrigins: (path) => [`ws://primary.test${path}`, `ws://fallback.test${path}`],
    serviceOrigin: () => 'http://primary.test',
    ...overrides,
  };
  return { e, sockets, tickets };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('whiteboard session', () => {
  it('queues what is drawn while down, sends it once on reopen, in order, and reports its states', async () => {
    const { e, sockets, tickets } = env();
    const session = new WhiteboardGatewaySession('c1', 'h1', 's1', e);
    const statuses: WhiteboardStatus[] = [];
    session.addListener({ onStatus: (s) => statuses.push(s) });
    await vi.advanceTimersByTimeAsync(0);
    expect(tickets).toEqual([['c1', 'h1', 's1']]);
    expect(sockets[0]!.url).toBe('ws://primary.test/api/gateway/whiteboard/connect?v=1&encoding=json&ticket=t1');
    sockets[0]!.open();
    session.sendDraw('k', '#fff', 4, [0.1, 0.2], false);
    expect(sockets[0]!.sent).toEqual([{ type: 'draw', stroke_id: 'k', color: '#fff', size: 4, points: [0.1, 0.2], done: false }]);

    sockets[0]!.close();
    session.sendDraw('k', '#fff', 4, [0.3, 0.4], false);
    session.sendCommit({ id: 'k', userId: 'me', color: '#fff', size: 4, points: [0.1, 0.2, 0.3, 0.4] });
    await vi.advanceTimersByTimeAsync(1000);
    // the second attempt goes to the next origin
    expect(sockets[1]!.url).toMatch(/^ws:\/\/fallback\.test\/api\/gateway\/whiteboard\/connect\?.*ticket=t2/);
    sockets[1]!.open();
    expect(sockets[1]!.sent.map((m) => (m as { type: string }).type)).toEqual(['draw', 'commit']);
    expect(session.queued).toHaveLength(0);
    expect(statuses).toEqual(['connecting', 'connected', 'reconnecting', 'connected']);
    session.destroy();
    expect(sockets[1]!.closed).toEqual([1000, 'session closed']);
  });

  it('sends heartbeats and drops a socket that stays silent, then reconnects', async () => {
    const { e, sockets } = env();
    const session = new WhiteboardGatewaySession('c', 'h', 's', e);
    await vi.advanceTimersByTimeAsync(0);
    sockets[0]!.open();
    await vi.advanceTimersByTimeAsync(4000);
    expect(sockets[0]!.sent).toEqual([{ type: 'heartbeat' }]);
    sockets[0]!.receive({ type: 'heartbeat_ack' });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(sockets[0]!.closed).toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sockets[0]!.closed).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sockets).toHaveLength(2);
    session.destroy();
  });

  it('closes a socket still connecting after ten seconds, and retries a refused ticket', async () => {
    let refuse = true;
    const base = env();
    const { e, sockets } = env({
      fetchTicket: async (...ids) => {
        if (refuse) throw new Error('down');
        return base.e.fetchTicket(...ids);
      },
    });
    const session = new WhiteboardGatewaySession('c', 'h', 's', e);
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets).toHaveLength(0);
    refuse = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sockets[0]!.closed).not.toBeNull();
    session.destroy();
  });

  it('hands its events to listeners with defaults, ignoring broken ones', async () => {
    const { e, sockets } = env();
    const session = new WhiteboardGatewaySession('c', 'h', 's', e);
    const seen: unknown[] = [];
    session.addListener({
      onState: (s) => seen.push(['state', s]),
      onDraw: (s, done) => seen.push(['draw', s, done]),
      onStrokeCommitted: (s) => seen.push(['commit', s]),
      onStrokeRemoved: (id) => seen.push(['removed', id]),
      onCleared: (u) => seen.push(['cleared', u]),
    });
    await vi.advanceTimersByTimeAsync(0);
    sockets[0]!.open();
    const s = sockets[0]!;
    s.receive('not json');
    s.receive({ type: 'state', strokes: [{ id: 'a', user_id: 'u', color: '#000', size: 2 }] });
    s.receive({ type: 'draw', stroke_id: 'b', user_id: 'u', points: [0, 0] });
    s.receive({ type: 'draw', stroke_id: 'b', points: [0, 0] });
    s.receive({ type: 'stroke_committed', stroke_id: 'b', user_id: 'u', color: '#111', size: 7, points: [0, 0, 1, 1] });
    s.receive({ type: 'stroke_removed', stroke_id: 'b' });
    s.receive({ type: 'cleared' });
    expect(seen).toEqual([
      ['state', [{ id: 'a', userId: 'u', color: '#000', size: 2, points: [] }]],
      ['draw', { id: 'b', userId: 'u', color: '#ff5c5c', size: 4, points: [0, 0] }, false],
      ['commit', { id: 'b', userId: 'u', color: '#111', size: 7, points: [0, 0, 1, 1] }],
      ['removed', 'b'],
      ['cleared', ''],
    ]);
    session.destroy();
  });

  it('drops a ticket answer that comes after destroy', async () => {
    let answer: (() => void) | undefined;
    const { e, sockets } = env({
      fetchTicket: () => new Promise((resolve) => (answer = () => resolve({ ticket: 't', expiresIn: 60, gatewayUrl: '/x' }))),
    });
    const session = new WhiteboardGatewaySession('c', 'h', 's', e);
    session.destroy();
    answer!();
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets).toHaveLength(0);
  });

  it('shares one socket between the users of a key until the last release', async () => {
    const { e, sockets } = env();
    const a = acquireWhiteboard('c', 'h', 's', e);
    const b = acquireWhiteboard('c', 'h', 's', e);
    const other = acquireWhiteboard('c', 'h', 's2', e);
    expect(a.session).toBe(b.session);
    expect(other.session).not.toBe(a.session);
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets).toHaveLength(2);
    a.release();
    a.release();
    expect(sockets[0]!.closed).toBeNull();
    b.release();
    expect(sockets[0]!.closed).toEqual([1000, 'session closed']);
    expect(acquireWhiteboard('c', 'h', 's', e).session).not.toBe(a.session);
    other.release();
  });
});
