import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CANARY_STORAGE_KEY, forgetPageLoadCanaryId } from './canary';
import { DEFAULT_GATEWAY_DISCOVERY } from './discovery';
import { rig, type Rig } from './testSupport';

// The connection under the client, driven through the client's public face: attempts, back-off,
// deadlines, heartbeats, the canary and the endpoints.

beforeEach(() => {
  vi.useFakeTimers();
  forgetPageLoadCanaryId();
});
afterEach(() => vi.useRealTimers());

const dispatch = (d: Record<string, unknown>, s?: number) => ({ op: 0, t: String(d.type ?? 'EVENT').toUpperCase(), s, d });

describe('reconnecting', () => {
  it.each([
    ['legacy-product', [1200, 2400, 4800, 9600, 19200, 30000, 30000]],
    ['voice', [300, 600, 1200, 2400, 3000, 3000]],
  ] as const)('%s: a failing ticket is retried after the back-off delays', async (transport, delays) => {
    const attempts: number[] = [];
    const r = rig({ transport }, { random: 1, ticket: async () => { attempts.push(Date.now()); throw new Error('no ticket'); } });
    if (transport === 'voice') r.client.send({ type: 'voice_leave', channel_id: 'c' });
    await r.settle();
    for (let i = 0; i < delays.length; i++) await vi.advanceTimersByTimeAsync(delays[i]!);
    const gaps = attempts.slice(1).map((t, i) => t - attempts[i]!);
    expect(gaps).toEqual(delays);
    expect(r.client.status).toBe('reconnecting');
  });

  it('a wake while the first attempt reads its ticket, or once it is ready, starts no second attempt; a drop afterwards is reported', async () => {
    let answer!: (ticket: string) => void;
    const r = rig({}, { random: 0, ticket: () => new Promise<string>((resolve) => { answer = resolve; }) });
    const seen: string[] = [];
    r.client.onStatus((status) => seen.push(status));
    await r.settle();
    r.client.wake();
    answer('ticket-1');
    await r.handshake();
    r.client.wake();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.sockets).toHaveLength(1);
    r.socket().drop();
    expect(r.client.status).toBe('reconnecting');
    expect(seen).toEqual(['connecting', 'connected', 'reconnecting']);
  });

  it('starts counting again only at a ready, not when a socket merely opens', async () => {
    const r = rig({}, { random: 0 });
    await r.settle();
    r.socket().open();
    r.socket().drop();
    expect(r.client.reconnectAttempt).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    r.socket().open();
    r.socket().drop();
    expect(r.client.reconnectAttempt).toBe(2);
    await vi.advanceTimersByTimeAsync(1600);
    await r.handshake();
    expect(r.client.reconnectAttempt).toBe(0);
  });

  it.each([
    ['CONNECTION_ROTATION', ['connecting', 'connected', 'connected']],
    ['SERVER_DRAINING', ['connecting', 'connected', 'connected']],
    ['MAINTENANCE', ['connecting', 'connected', 'reconnecting', 'connected']],
  ])('a RECONNECT for %s closes with 4015 and passes through these states', async (reason, states) => {
    const r = rig();
    const seen: string[] = [];
    r.client.onStatus((s) => seen.push(s));
    const first = await r.handshake();
    const reconnects: unknown[] = [];
    r.client.onReconnect((info) => reconnects.push(info));
    first.receive({ op: 7, d: { reason } });
    expect(first.closedWith).toEqual({ code: 4015, reason: 'gateway reconnect requested' });
    await vi.advanceTimersByTimeAsync(1000);
    const second = await r.handshake();
    expect(second).not.toBe(first);
    if (seen.at(-1) !== 'connected') seen.push('connected');
    // onStatus reports changes only, so a silent rotation shows as one "connected".
    expect(seen).toEqual(states.filter((s, i) => i === 0 || states[i - 1] !== s));
    expect(reconnects).toEqual([{ downtimeMs: 1000, mode: 'resumed' }]);
  });

  it('says "Connection restored" only after an outage of 10 s or more, and tells reconnect handlers every time', async () => {
    const r = rig({}, { random: 0 });
    const reconnects: number[] = [];
    r.client.onReconnect(({ downtimeMs }) => reconnects.push(downtimeMs));
    await r.handshake();
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(1000);
    await r.handshake();
    expect(r.toasts).toEqual([]);
    let ticketsRefused = 4;
    r.env.ticket = async () => {
      if (ticketsRefused-- > 0) throw new Error('busy');
      return 'ticket-2';
    };
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 8000 + 16000);
    await r.handshake();
    expect(reconnects[0]).toBe(1000);
    expect(reconnects[1]).toBeGreaterThanOrEqual(10_000);
    expect(r.toasts).toEqual([['wsErr.reconnected', 'success']]);
  });
});

describe('connect time-out', () => {
  it('fails a socket that never opens after 12 s with 4001, then backs off', async () => {
    const r = rig({}, { random: 0 });
    await r.settle();
    const socket = r.socket();
    await vi.advanceTimersByTimeAsync(11_999);
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.closedWith).toEqual({ code: 4001, reason: 'connect timeout' });
    expect(r.client.status).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.sockets).toHaveLength(2);
  });

  it.each([
    ['says nothing after opening', (s: Rig['sockets'][number]) => s.open()],
    ['sends HELLO but never READY', (s: Rig['sockets'][number]) => { s.open(); s.receive({ op: 10, d: {} }); }],
  ])('fails a service that %s', async (_name, script) => {
    const r = rig({}, { random: 0 });
    await r.settle();
    await vi.advanceTimersByTimeAsync(5000);
    const socket = r.socket();
    script(socket);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.closedWith).toEqual({ code: 4001, reason: 'connect timeout' });
    await vi.advanceTimersByTimeAsync(1000);
    await r.handshake();
    expect(r.client.isReady()).toBe(true);
  });

  it('does not fire once the connection is ready', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.receive({ op: 11 });
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(4000);
      socket.receive({ op: 11 });
    }
    expect(socket.closedWith).toBeNull();
  });
});

describe('heartbeat', () => {
  it.each([
    ['legacy-product', 'legacy-product', true, 4000],
    ['legacy-product', 'legacy-product', false, null],
    ['voice', 'voice', true, 4000],
    ['voice', 'voice', false, 4000],
  ] as const)('%s socket (%s), page visible %s: a missing ack closes with %s', async (_name, transport, visible, code) => {
    const r = rig({ transport }, { visible });
    if (transport === 'voice') r.client.send({ type: 'voice_leave', channel_id: 'c' });
    const socket = await r.handshake();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(socket.closedWith?.code ?? null).toBe(code);
    if (code === null) {
      // Hidden chat page: later beats keep arming time-outs, and the page coming back is judged at once.
      r.env.visible = true;
      await vi.advanceTimersByTimeAsync(12_000);
      expect(socket.closedWith).toEqual({ code: 4000, reason: 'heartbeat timeout' });
    }
  });

  it('only HEARTBEAT_ACK clears the time-out', async () => {
    const r = rig();
    const socket = await r.handshake();
    await vi.advanceTimersByTimeAsync(9000);
    socket.receive(dispatch({ type: 'typing', channel_id: 'c' }));
    socket.receive({ op: 21, d: {} });
    await vi.advanceTimersByTimeAsync(1000);
    expect(socket.closedWith?.code).toBe(4000);
  });

  it('answers a HEARTBEAT from the service at once with the last sequence', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.receive(dispatch({ type: 'typing' }, 41));
    socket.sent.length = 0;
    socket.receive({ op: 1 });
    expect(socket.sent).toEqual([{ op: 1, d: { seq: 41, sent_at: Date.now() } }]);
  });

  it('a heartbeat that cannot be written fails the connection with 4002', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.receive({ op: 11 });
    socket.failSends = true;
    await vi.advanceTimersByTimeAsync(4000);
    expect(socket.closedWith).toEqual({ code: 4002, reason: 'heartbeat send failed' });
  });
});

describe('canary', () => {
  function memoryStorage(initial: Record<string, string> = {}): Storage {
    const map = new Map(Object.entries(initial));
    return {
      get length() { return map.size; },
      clear: () => map.clear(),
      getItem: (k) => map.get(k) ?? null,
      key: (i) => [...map.keys()][i] ?? null,
      removeItem: (k) => void map.delete(k),
      setItem: (k, v) => void map.set(k, v),
    };
  }

  it.each([
    ['a valid stored id', { [CANARY_STORAGE_KEY]: ` ${'0123456789abcdef'.repeat(2)} ` }, '0123456789abcdef'.repeat(2)],
    ['an invalid stored id', { [CANARY_STORAGE_KEY]: 'ABC' }, 'ab'.repeat(16)],
    ['nothing stored', {}, 'ab'.repeat(16)],
  ])('offers %s in the address and as the subprotocol', async (_name, stored, id) => {
    const storage = memoryStorage(stored);
    const r = rig({}, { storage });
    await r.settle();
    expect(new URL(r.socket().url).searchParams.get('realtime_canary')).toBe(id);
    expect(r.socket().protocols).toEqual([`quorvale-realtime-canary.${id}`]);
    expect(storage.getItem(CANARY_STORAGE_KEY)?.trim()).toBe(id);
  });

  it('without storage, one id per page load from four padded pieces', async () => {
    const r = rig({}, { random: 0.25 });
    await r.settle();
    expect(new URL(r.socket().url).searchParams.get('realtime_canary')).toBe('40000000'.repeat(4));
  });

  it('two quick failures switch the canary off for 5 minutes; 30 s of uptime resets the count', async () => {
    const r = rig({}, { random: 0, visible: false });
    const offered = () => r.socket().protocols.length === 1;
    const breaker = r.client.realtimeCanaryCircuitBreaker;
    await r.settle();
    r.socket().open();
    r.socket().drop();
    expect(breaker.consecutiveFastFailures).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    await r.handshake();
    await vi.advanceTimersByTimeAsync(30_000);
    r.socket().drop();
    expect(breaker.consecutiveFastFailures).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    r.socket().open();
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(1600);
    expect(offered()).toBe(true);
    r.socket().drop();
    expect(r.logs).toContain('[ws] realtime replica fallback enabled');
    await vi.advanceTimersByTimeAsync(3200);
    expect(offered()).toBe(false);
    expect(new URL(r.socket().url).searchParams.has('realtime_canary')).toBe(false);
    // No sockets while the cool-down runs out, then the next one offers the canary again.
    const ticket = r.env.ticket;
    r.env.ticket = async () => { throw new Error('later'); };
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(300_000);
    r.env.ticket = ticket;
    const before = r.sockets.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.sockets.length).toBe(before + 1);
    expect(offered()).toBe(true);
  });

  it('is never offered on the voice socket', async () => {
    const r = rig({ transport: 'voice' });
    await r.settle();
    expect(r.socket().protocols).toEqual([]);
    expect(r.socket().url).not.toContain('realtime_canary');
  });
});

describe('endpoints', () => {
  it('rotates through origin candidates on successive attempts when the fallback is on', async () => {
    const r = rig({ realtimeCanary: false, environment: {
      originSettings: { publicBaseUrl: '', apiUrl: '', fallbackBaseUrl: 'https://origin.chat.example', fallbackSwitch: 'true' },
    } }, { random: 0 });
    await r.settle();
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(1000);
    r.socket().drop();
    await vi.advanceTimersByTimeAsync(1600);
    expect(r.sockets.map((s) => new URL(s.url).host)).toEqual(['chat.example', 'origin.chat.example', 'chat.example']);
    expect(r.sockets.every((s) => new URL(s.url).searchParams.get('ticket') === 'ticket-1')).toBe(true);
  });

  it('keeps the previous record when discovery fails and never logs the ticket', async () => {
    const r = rig({ environment: { fetchDiscovery: async () => { throw new Error('down'); } } });
    const logged: Array<Record<string, unknown>> = [];
    const r2 = rig({ environment: { log: (_m, d) => void logged.push(d) } });
    await r.settle();
    expect(r.client.productGateway).toBe(DEFAULT_GATEWAY_DISCOVERY);
    await r2.handshake();
    r2.socket().drop();
    expect(logged.length).toBeGreaterThan(0);
    expect(JSON.stringify(logged)).not.toContain('ticket-1');
  });
});
