import { describe, expect, it } from 'vitest';
import { closeDelay, minimumLeft } from './handoffTiming';

describe('hand-off timing', () => {
  it.each([
    // success at, shell ready, now, closes in
    [1000, false, 1000, 6500],
    [1000, true, 1000, 2400],
    // The shell became ready 1 s after success: the close is re-timed from the success.
    [1000, true, 2000, 1400],
    // Ready only after 2.4 s had passed: at once.
    [1000, true, 4000, 0],
    [1000, false, 8000, 0],
  ])('success at %i, ready %s, now %i: closes in %i ms', (successAt, ready, now, left) => {
    expect(closeDelay(successAt, ready, now)).toBe(left);
  });

  it('keeps a run visible for 1.1 s from its start', () => {
    expect(minimumLeft(500, 500)).toBe(1100);
    expect(minimumLeft(500, 1200)).toBe(400);
    expect(minimumLeft(500, 3000)).toBe(0);
  });
});
