import { describe, expect, it } from 'vitest';
import { AnnotationStrokeStore, defaultColorFor, markerStyle, strokeToErase, type Stroke } from './model';
import { fromBox, toBox } from './geometry';
import { trimQueue, reconnectDelay } from './whiteboardSession';

const stroke = (id: string, userId: string, points: number[]): Stroke => ({ id, userId, color: '#fff', size: 4, points });

describe('colours', () => {
  it.each([
    ['abc', '#e879f9'],
    ['a', '#4ade80'],
    ['', '#ff5c5c'],
  ])('user %j draws in %s by default', (user, colour) => {
    expect(defaultColorFor(user)).toBe(colour);
  });

  it.each([
    ['#ff5c5c', 4, 'rgba(255, 92, 92, 0.42)', 10.8],
    ['60a5fa', 2.5, 'rgba(96, 165, 250, 0.42)', 6.75],
    ['red', 7, 'red', 18.9],
    ['#fff', 4, '#fff', 10.8],
  ])('a marker in %s at %d draws as %s, %d wide', (colour, size, rgba, width) => {
    const m = markerStyle(colour, size);
    expect(m.color).toBe(rgba);
    expect(m.size).toBeCloseTo(width, 9);
  });
});

describe('stroke store', () => {
  it('keeps a stroke in its place when a newer version arrives and notifies once per change', () => {
    const store = new AnnotationStrokeStore();
    let calls = 0;
    store.subscribe(() => calls++);
    store.upsert(stroke('a', 'u1', [0, 0]));
    store.upsert(stroke('b', 'u2', [1, 1]));
    const before = store.list();
    store.upsert(stroke('a', 'u1', [0, 0, 0.5, 0.5]));
    expect(store.list().map((s) => s.id)).toEqual(['a', 'b']);
    expect(store.list()[0]!.points).toEqual([0, 0, 0.5, 0.5]);
    expect(store.list()).not.toBe(before);
    expect(calls).toBe(3);
  });

  it('clears everyone for an empty user and only that user otherwise', () => {
    const store = new AnnotationStrokeStore();
    store.replaceAll([stroke('a', 'u1', []), stroke('b', 'u2', []), stroke('c', 'u1', [])]);
    store.clearUser('u1');
    expect(store.list().map((s) => s.id)).toEqual(['b']);
    store.clearUser('');
    expect(store.list()).toEqual([]);
  });
});

describe('eraser', () => {
  const strokes = [stroke('old', 'me', [0.1, 0.1, 0.5, 0.1]), stroke('theirs', 'other', [0.3, 0.3, 0.3, 0.6]), stroke('dot', 'me', [0.8, 0.8]), stroke('new', 'me', [0.1, 0.12, 0.5, 0.12])];
  it.each([
    ['the newest stroke under the point', 0.3, 0.11, 'me', false, 'new'],
    ['a point within 0.025 of the segment', 0.3, 0.144, 'me', false, 'new'],
    ['nothing just beyond 0.025', 0.3, 0.1451, 'me', false, undefined],
    ['a single-point stroke', 0.81, 0.81, 'me', false, 'dot'],
    ['nothing of someone else for a viewer', 0.3, 0.45, 'me', false, undefined],
    ['someone else\'s stroke for the host', 0.3, 0.45, 'me', true, 'theirs'],
  ])('%s', (_what, x, y, user, host, expected) => {
    expect(strokeToErase(strokes, x, y, user, host)?.id).toBe(expected);
  });
});

describe('frame mapping', () => {
  const view = { box: { width: 800, height: 600 }, video: { width: 1600, height: 900 }, zoom: 1, pan: { x: 0, y: 0 } };
  it('letterboxes the frame and maps corners to the content edges', () => {
    expect(toBox(view, 0, 0)).toEqual([0, 75]);
    expect(toBox(view, 1, 1)).toEqual([800, 525]);
  });
  it('zooms about the box centre, shifts by the pan and maps back', () => {
    const zoomed = { ...view, zoom: 2, pan: { x: 30, y: -20 } };
    const [bx, by] = toBox(zoomed, 0.25, 0.75);
    expect(fromBox(zoomed, bx, by)).toEqual([expect.closeTo(0.25, 9), expect.closeTo(0.75, 9)]);
  });
  it.each([
    [400, 70, [0.5, 0]],
    [400, 60, null],
    [-10, 300, [0, 0.5]],
    [-20, 300, null],
  ])('a pointer at (%d, %d) maps to %j', (x, y, expected) => {
    const got = fromBox(view, x, y);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toEqual([expect.closeTo(expected[0]!, 9), expect.closeTo(expected[1]!, 9)]);
  });
});

describe('outbound queue', () => {
  it('keeps 512 of 600 messages by losing the oldest draw messages only', () => {
    const queue = [
      ...Array.from({ length: 100 }, (_, i) => ({ type: 'draw', n: i })),
      ...Array.from({ length: 500 }, (_, i) => ({ type: 'commit', n: 100 + i })),
    ];
    trimQueue(queue);
    expect(queue).toHaveLength(512);
    expect(queue.filter((m) => m.type === 'draw').map((m) => m.n)).toEqual(Array.from({ length: 12 }, (_, i) => 88 + i));
    expect(queue.filter((m) => m.type === 'commit')).toHaveLength(500);
  });
  it('drops the oldest message when no draw is left', () => {
    const queue = Array.from({ length: 513 }, (_, i) => ({ type: 'commit', n: i }));
    trimQueue(queue);
    expect(queue[0]!.n).toBe(1);
  });
});

describe('reconnect delay', () => {
  it.each([
    [0, 0.5, 1000],
    [0, 0, 1000],
    [1, 0, 1600],
    [1, 1, 2400],
    [4, 0.5, 15000],
    [10, 1, 18000],
  ])('attempt %d with jitter draw %d waits %d ms', (attempt, r, ms) => {
    expect(reconnectDelay(attempt, r)).toBeCloseTo(ms, 6);
  });
});
