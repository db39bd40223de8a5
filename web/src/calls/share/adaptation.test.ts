import { describe, expect, it } from 'vitest';
import { adaptScreenUplink, initialAdaptation, nextEncodingPhase, type AdaptationSample, type AdaptationState } from './adaptation';

// A 1080p share at 30 fps: h 5 M + m 2 M + l 0.5 M.
const plan = { nominal: 7_500_000, low: 1_500_000, balanced: 2_270_000 };
const base = { reason: 'none', encoded: 60, dropped: 0, phase: 'steady' as const, plan };

type Step = Partial<AdaptationSample> & { at: number };

function run(steps: Step[], start: AdaptationState = initialAdaptation()) {
  let state = start;
  return steps.map((s) => {
    const r = adaptScreenUplink(state, { ...base, now: s.at, ...s });
    state = r.state;
    return [state.level, r.reconfigure, state.budget] as const;
  });
}

describe('screen uplink adaptation', () => {
  it('two constrained samples at "high" step down to "balanced" with a budget from the estimate', () => {
    // Estimate 3 M is under max(2.27 M × 1.06, 7.5 M × 0.72) = 5.4 M while the link is saturated.
    const out = run([
      { at: 10_000, available: 3_000_000, outbound: 2_900_000 },
      { at: 12_000, available: 3_000_000, outbound: 2_900_000 },
    ]);
    expect(out).toEqual([
      ['high', false, null],
      ['balanced', true, 2_200_000], // floor((3 M × 0.85 − 256 k) / 100 k) × 100 k
    ]);
  });

  it('no level change within 10 s of the last one', () => {
    const recent: AdaptationState = { ...initialAdaptation(), lastChangeAt: 5000 };
    const out = run(
      [
        { at: 10_000, available: 3_000_000, outbound: 2_900_000 },
        { at: 12_000, available: 3_000_000, outbound: 2_900_000 },
        { at: 14_000, available: 3_000_000, outbound: 2_900_000 },
        { at: 15_000, available: 3_000_000, outbound: 2_900_000 },
      ],
      recent,
    );
    expect(out.map((o) => o[0])).toEqual(['high', 'high', 'high', 'balanced']);
  });

  it.each([
    ['the link below the low bitrate', { available: 1_000_000, outbound: 900_000 }],
    ['8 % of frames dropped', { available: 20_000_000, outbound: 1_000_000, encoded: 46, dropped: 4 }],
  ])('a severe sample (%s) drops straight to "low"', (_name, sample) => {
    expect(run([{ at: 10_000, ...sample }])).toEqual([['low', true, null]]);
  });

  it('cold start only smooths the estimate and clears the counts', () => {
    const start: AdaptationState = { ...initialAdaptation(), constrained: 1, healthy: 2 };
    const r = adaptScreenUplink(start, { ...base, now: 1, phase: 'startup', available: 1_000_000, outbound: 999_000 });
    expect(r).toEqual({ state: { ...start, constrained: 0, healthy: 0, smoothed: 1_000_000 }, reconfigure: false });
  });

  it('smooths the estimate 0.65 old / 0.35 new and keeps it when no estimate arrives', () => {
    let s = initialAdaptation();
    for (const available of [10_000_000, 20_000_000, undefined]) s = adaptScreenUplink(s, { ...base, now: 1, available, outbound: 1000 }).state;
    expect(s.smoothed).toBe(13_500_000);
  });

  it('climbs back one step after 3 healthy samples at "low" and 5 at "balanced"', () => {
    const low: AdaptationState = { ...initialAdaptation(), level: 'low', lastChangeAt: 1 };
    const healthy = { available: 30_000_000, outbound: 1_000_000 };
    const out = run(
      [
        { at: 20_000, ...healthy },
        { at: 22_000, ...healthy },
        { at: 24_000, ...healthy },
        ...[36_000, 38_000, 40_000, 42_000, 44_000].map((at) => ({ at, ...healthy })),
      ],
      low,
    );
    expect(out.map((o) => o[0])).toEqual(['low', 'low', 'balanced', 'balanced', 'balanced', 'balanced', 'balanced', 'high']);
  });

  it('an encoder limited by the processor is constrained but gets no budget', () => {
    const out = run([
      { at: 10_000, available: 30_000_000, outbound: 1_000_000, reason: 'cpu' },
      { at: 12_000, available: 30_000_000, outbound: 1_000_000, reason: 'cpu' },
    ]);
    expect(out[1]).toEqual(['balanced', true, null]);
  });

  it('"other" limitation is neither healthy nor constrained', () => {
    const balanced: AdaptationState = { ...initialAdaptation(), level: 'balanced', lastChangeAt: 1 };
    const out = run([10_000, 12_000, 14_000, 16_000, 18_000, 20_000].map((at) => ({ at, available: 30_000_000, outbound: 1_000_000, reason: 'other' })), balanced);
    expect(out.every((o) => o[0] === 'balanced')).toBe(true);
  });

  it.each([
    ['startup', 1_400_000, 11_999, 'startup'],
    ['startup', 1_500_000, 1, 'steady'],
    ['startup', undefined, 12_000, 'steady'],
    ['steady', 0, 0, 'steady'],
  ] as const)('phase %s, available %s, %s ms in → %s', (phase, available, elapsed, expected) => {
    expect(nextEncodingPhase(phase, available, 100_000 + elapsed, 100_000)).toBe(expected);
  });
});
