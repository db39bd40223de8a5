import { describe, expect, it } from 'vitest';
import { edgeBackDone, edgeBackStarts, edgeBackStep, type EdgeBackPhase } from './edgeBack';

/** Walks the gesture through the moves (offsets from the touch's start). */
const walk = (moves: Array<[number, number]>): EdgeBackPhase => moves.reduce<EdgeBackPhase>((p, [dx, dy]) => edgeBackStep(p, dx, dy), 'tracking');

describe('edge back gesture', () => {
  it.each([
    [0, true],
    [20, true],
    [42, true],
    [43, false],
  ])('a touch starting %s px from the edge is taken: %s', (x, taken) => {
    expect(edgeBackStarts(x)).toBe(taken);
  });

  it.each<[string, Array<[number, number]>, EdgeBackPhase]>([
    ['12 px right over 5 px down activates', [[12, 5]], 'active'],
    ['12 px right over 6 px down does not yet', [[12, 6]], 'tracking'],
    ['a mostly vertical start gives up', [[2, 11]], 'ended'],
    ['9 px back to the left gives up, even once active', [[20, 0], [-9, 0]], 'ended'],
    ['vertical drift after activation is kept', [[20, 0], [30, 40]], 'active'],
  ])('%s', (_case, moves, phase) => {
    expect(walk(moves)).toBe(phase);
  });

  it.each<[string, EdgeBackPhase, number, number, boolean]>([
    ['70 px right with 5 px vertical goes back', 'active', 70, 5, true],
    ['63 px is too short', 'active', 63, 0, false],
    ['a steep end is refused', 'active', 70, 60, false],
    ['a gesture that never activated is refused', 'tracking', 70, 5, false],
  ])('%s', (_case, phase, dx, dy, done) => {
    expect(edgeBackDone(phase, dx, dy)).toBe(done);
  });
});
