import { describe, expect, it } from 'vitest';
import { isDoubleTap, isTap, longPressCancelled, SWIPE_START, swipeOffset, swipeStartAllowed, swipeStep, type SwipeState } from './rules';

/** Walks a swipe through the points, as pointer moves arrive. */
function swipe(points: Array<[number, number]>, direction: 1 | -1 = 1): SwipeState {
  return points.reduce((s, [dx, dy]) => swipeStep(s, dx, dy, direction), SWIPE_START);
}

describe('swipe to reply', () => {
  it.each([
    ['a touch 40 px from the left edge', 40, 400, false, false],
    ['a touch 44 px from the left edge', 44, 400, false, true],
    ['a touch 42 px from the left edge belongs to the back gesture', 42, 400, false, false],
    ['a touch 43 px from the left edge, which the back gesture refuses', 43, 400, false, true],
    ['my message touched 40 px from the right edge', 360, 400, true, false],
    ['another member\'s message there', 360, 400, false, true],
  ])('%s may start: %s', (_case, x, width, own, allowed) => {
    expect(swipeStartAllowed(x, width, own)).toBe(allowed);
  });

  it.each([
    ['11 px down before 7 px sideways is cancelled', [[3, 5], [6, 11]], 'cancelled'],
    ['7 px sideways with little downwards is active', [[3, 1], [7, 2]], 'active'],
    ['6 px sideways is not yet active', [[6, 0]], 'pending'],
    ['9 px the wrong way is cancelled', [[-9, 0]], 'cancelled'],
    ['once active, 53 px down over a short sideways travel is cancelled', [[10, 0], [40, 53]], 'cancelled'],
    ['once active, 53 px down over a long sideways travel goes on', [[10, 0], [50, 53]], 'active'],
    ['a cancelled swipe stays cancelled', [[3, 12], [60, 0]], 'cancelled'],
  ] as const)('%s', (_case, points, phase) => {
    expect(swipe(points.map((p) => [...p] as [number, number])).phase).toBe(phase);
  });

  it.each([
    [41, false],
    [42, true],
  ])('released at %i px it is ready to reply: %s', (at, ready) => {
    expect(swipe([[10, 0], [at, 0]]).ready).toBe(ready);
  });

  it('my own message goes to the left', () => {
    expect(swipe([[-10, 0], [-45, 0]], -1)).toMatchObject({ phase: 'active', ready: true });
    expect(swipe([[10, 0]], -1).phase).toBe('cancelled');
  });

  it('follows the finger damped, never past 74 px', () => {
    expect(swipeOffset(0, 1)).toBe(0);
    expect(swipeOffset(74, 1)).toBeCloseTo(74 * (1 - Math.exp(-0.9)), 6);
    expect(swipeOffset(1000, -1)).toBeGreaterThan(-74);
    expect(swipeOffset(1000, -1)).toBeLessThan(-73);
  });
});

describe('long press', () => {
  it.each([
    [12, 0, false],
    [13, 0, true],
    [5, 6, false],
    [5, 7, true],
    [8, 7, false],
  ])('a move of (%i, %i) cancels it: %s', (dx, dy, cancelled) => {
    expect(longPressCancelled(dx, dy)).toBe(cancelled);
  });
});

describe('double tap', () => {
  const first = { messageId: 'm1', at: 1000, x: 100, y: 100 };
  it.each([
    ['on the same message 300 ms later', { messageId: 'm1', at: 1300, x: 110, y: 110 }, true],
    ['330 ms later', { messageId: 'm1', at: 1330, x: 100, y: 100 }, false],
    ['25 px away', { messageId: 'm1', at: 1100, x: 125, y: 100 }, false],
    ['on another message', { messageId: 'm2', at: 1100, x: 100, y: 100 }, false],
  ])('a second tap %s likes: %s', (_case, tap, liked) => {
    expect(isDoubleTap(first, tap)).toBe(liked);
  });

  it.each([
    [280, false, true],
    [281, false, false],
    [100, true, false],
  ])('a touch of %i ms (moved: %s) is a tap: %s', (ms, moved, tap) => {
    expect(isTap(ms, moved)).toBe(tap);
  });
});
