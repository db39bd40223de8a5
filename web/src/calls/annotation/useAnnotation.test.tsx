import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import type { GatewaySocket } from '../../realtime/environment';
import { applyOverlayAction, type OverlayStroke } from './overlayActions';
import { useAnnotation, type AnnotationApi, type AnnotationDescriptor } from './useAnnotation';
import type { WhiteboardEnvironment } from './whiteboardSession';

interface Sock extends GatewaySocket {
  readyState: number;
  sent: Array<Record<string, unknown>>;
  receive(m: unknown): void;
}

function environment() {
  const sockets: Sock[] = [];
  const env: WhiteboardEnvironment = {
    createSocket: () => {
      const s: Sock = {
        readyState: 0,
        sent: [],
        send(text) {
          this.sent.push(JSON.parse(text));
        },
        close() {
          this.readyState = 3;
          this.onclose?.({ code: 1000, reason: '', wasClean: true });
        },
        receive(m) {
          this.onmessage?.({ data: JSON.stringify(m) });
        },
        onopen: null,
        onmessage: null,
        onclose: null,
        onerror: null,
      };
      sockets.push(s);
      queueMicrotask(() => {
        s.readyState = 1;
        s.onopen?.({});
      });
      return s;
    },
    clock: {
      now: () => Date.now(),
      setTimeout: (r, ms) => setTimeout(r, ms),
      clearTimeout: (h) => clearTimeout(h),
      setInterval: (r, ms) => setInterval(r, ms),
      clearInterval: (h) => clearInterval(h),
    },
    random: () => 0.5,
    fetchTicket: async () => ({ ticket: 't', expiresIn: 60, gatewayUrl: '/api/gateway/whiteboard/connect' }),
    socketOrigins: (path) => [`ws://svc.test${path}`],
    serviceOrigin: () => 'http://svc.test',
  };
  return { env, sockets };
}

let view: Rendered;
let api: AnnotationApi;

function Probe({ d, env }: { d: AnnotationDescriptor | null; env?: WhiteboardEnvironment }) {
  api = useAnnotation(d, env);
  return null;
}

async function mount(d: AnnotationDescriptor | null, env?: WhiteboardEnvironment) {
  await view.renderAsync(<Probe d={d} env={env} />);
}

const host: AnnotationDescriptor = { channelId: 'c', hostUserId: 'h', shareSessionId: 's', currentUserId: 'h', isHost: true };
const viewer: AnnotationDescriptor = { ...host, currentUserId: 'v', isHost: false };

beforeEach(() => {
  vi.useFakeTimers();
  view = renderInto(undefined, { attach: false });
});
afterEach(async () => {
  await act(async () => unmountRendered());
  vi.useRealTimers();
});

describe('useAnnotation', () => {
  it('shows a stroke at once, sends its points every 40 ms and its whole self on the end', async () => {
    const { env, sockets } = environment();
    await mount(viewer, env);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(api.status).toBe('connected');
    const sent = sockets[0]!.sent;
    let id = '';
    act(() => {
      id = api.beginStroke('#60a5fa', 4, 0.1, 0.1);
      api.appendPoints(id, [0.2, 0.2]);
    });
    expect(api.strokes).toEqual([{ id, userId: 'v', color: '#60a5fa', size: 4, points: [0.1, 0.1, 0.2, 0.2] }]);
    expect(sent).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(40));
    expect(sent).toEqual([{ type: 'draw', stroke_id: id, color: '#60a5fa', size: 4, points: [0.1, 0.1, 0.2, 0.2], done: false }]);
    act(() => {
      api.appendPoints(id, [0.3, 0.3]);
      api.endStroke(id);
    });
    expect(sent.slice(1)).toEqual([
      { type: 'draw', stroke_id: id, color: '#60a5fa', size: 4, points: [0.3, 0.3], done: false },
      { type: 'commit', stroke_id: id, color: '#60a5fa', size: 4, points: [0.1, 0.1, 0.2, 0.2, 0.3, 0.3] },
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(200));
    expect(sent).toHaveLength(3);
  });

  it('applies the board\'s events: drawn parts, commits, removals and per-user clears', async () => {
    const { env, sockets } = environment();
    await mount(viewer, env);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const s = sockets[0]!;
    act(() => {
      s.receive({ type: 'state', strokes: [{ id: 'a', user_id: 'h', color: '#fff', size: 4, points: [0, 0] }] });
      s.receive({ type: 'draw', stroke_id: 'a', user_id: 'h', points: [0.5, 0.5] });
      s.receive({ type: 'draw', stroke_id: 'b', user_id: 'x', points: [0.9, 0.9] });
    });
    expect(api.strokes.map((k) => [k.id, k.points])).toEqual([['a', [0, 0, 0.5, 0.5]], ['b', [0.9, 0.9]]]);
    act(() => s.receive({ type: 'cleared', user_id: 'x' }));
    expect(api.strokes.map((k) => k.id)).toEqual(['a']);
    act(() => api.eraseAt(0.25, 0.25));
    expect(s.sent, 'a viewer erases nothing of the host').toEqual([]);
    act(() => s.receive({ type: 'stroke_removed', stroke_id: 'a' }));
    expect(api.strokes).toEqual([]);
  });

  it('two tiles of one share use one socket', async () => {
    const { env, sockets } = environment();
    function Two() {
      useAnnotation(viewer, env);
      useAnnotation(viewer, env);
      return null;
    }
    await view.renderAsync(<Two />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(sockets).toHaveLength(1);
  });

  it('draws locally without a share id: undo takes the own last stroke, clear the own strokes', async () => {
    await mount({ ...viewer, shareSessionId: '' });
    expect(api.status).toBe('local');
    act(() => {
      api.beginStroke('#fff', 4, 0.1, 0.1);
      api.beginStroke('#fff', 4, 0.5, 0.5);
    });
    expect(api.strokes).toHaveLength(2);
    act(() => api.undo());
    expect(api.strokes.map((k) => k.points)).toEqual([[0.1, 0.1]]);
    act(() => api.eraseAt(0.1, 0.11));
    expect(api.strokes).toEqual([]);
  });
});

describe('overlay actions', () => {
  it('a second begin without an end ends the first stroke first', () => {
    const calls: string[] = [];
    let n = 0;
    const fake = {
      beginStroke: () => `own${++n}`,
      appendPoints: (id: string) => calls.push(`append ${id}`),
      endStroke: (id: string) => calls.push(`end ${id}`),
      eraseAt: () => calls.push('erase'),
      undo: () => calls.push('undo'),
      clear: () => calls.push('clear'),
    } as unknown as AnnotationApi;
    const pending = { current: null as OverlayStroke | null };
    const run = (a: Record<string, unknown>) => applyOverlayAction(a, () => fake, pending);
    run({ type: 'begin', id: 'o1', color: '#fff', size: 4, x: 0, y: 0 });
    run({ type: 'append', id: 'o1', points: [1, 1] });
    run({ type: 'begin', id: 'o2', color: '#fff', size: 4, x: 0, y: 0 });
    run({ type: 'append', id: 'o1', points: [1, 1] });
    run({ type: 'end', id: 'o1' });
    run({ type: 'undo' });
    run({ type: 'begin', id: 'o3', color: 5, size: 4, x: 0, y: 0 });
    expect(calls).toEqual(['append own1', 'end own1', 'end own2', 'undo']);
  });
});
