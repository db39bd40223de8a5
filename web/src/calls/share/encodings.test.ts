import { describe, expect, it } from 'vitest';
import { planScreenEncodings } from './encodings';
import { screenSenderParams } from './layers';

const params1440 = screenSenderParams({ screenResolution: '1440', screenTopLayerPriority: true }, { width: 2560, height: 1440 });
const three = [{ rid: 'h' }, { rid: 'm' }, { rid: 'l' }];
const brief = (e: RTCRtpEncodingParameters) => [e.rid, e.active, e.maxBitrate, e.maxFramerate];

describe('planning the screen encodings', () => {
  it('layers named by the server stay on, the others are switched off; none named means all', () => {
    const some = planScreenEncodings(three, params1440, new Set(['h', 'l']), 'high', null);
    expect(some.encodings.map(brief)).toEqual([
      ['h', true, 5_500_000, 30],
      ['m', false, 700_000, 24],
      ['l', true, 200_000, 18],
    ]);
    expect(some.nominal).toBe(5_700_000);
    expect(planScreenEncodings(three, params1440, new Set(), 'high', null).encodings.every((e) => e.active)).toBe(true);
    expect(planScreenEncodings(three, params1440, null, 'high', null).encodings.every((e) => e.priority === 'low')).toBe(true);
  });

  it.each([
    ['balanced', [['h', true, 1_350_000, 24], ['m', true, 700_000, 24], ['l', true, 200_000, 18]]],
    ['low', [['h', true, 750_000, 12], ['m', true, 600_000, 20], ['l', true, 150_000, 10]]],
  ] as const)('caps at level %s take the lower of cap and layer', (level, expected) => {
    const plan = planScreenEncodings(three, params1440, null, level, null);
    expect(plan.encodings.map(brief)).toEqual(expected);
    // The sums behind the adaptation's thresholds are taken before the caps of the level itself.
    expect(plan).toMatchObject({ nominal: 6_400_000, low: 750_000 + 600_000 + 150_000, balanced: 1_350_000 + 700_000 + 200_000 });
  });

  it('a budget at "balanced" scales every active layer and caps its frame rate at 30', () => {
    const p60 = screenSenderParams({ screenResolution: '1080', screenFps: 60 }, { width: 1920, height: 1080 });
    const plan = planScreenEncodings(three, p60, new Set(['h', 'm']), 'balanced', 3_000_000);
    // nominal 7.5 M + 2 M = 9.5 M; factor 3/9.5
    expect(plan.encodings.map(brief)).toEqual([
      ['h', true, Math.floor(7_500_000 * (3 / 9.5)), 30],
      ['m', true, Math.floor(2_000_000 * (3 / 9.5)), 30],
      ['l', false, 500_000, 24],
    ]);
  });

  it('a single encoding (desktop) is the top layer; rid-less encodings take h, m, l by position', () => {
    const single = planScreenEncodings([{}], params1440, null, 'low', null);
    expect(single.encodings.map(brief)).toEqual([[undefined, true, 750_000, 12]]);
    expect(single.encodings[0]!.scaleResolutionDownBy).toBe(1);
    const byPosition = planScreenEncodings([{}, {}, {}], params1440, new Set(['m']), 'high', null);
    expect(byPosition.encodings.map((e) => [e.scaleResolutionDownBy, e.active])).toEqual([[1, false], [2, true], [3, false]]);
    expect(planScreenEncodings([], params1440, null, 'high', null).encodings).toHaveLength(1);
  });

  it('an encoding that carries a scalability mode becomes scalable coding at 1.3 × the top bitrate', () => {
    const plan = planScreenEncodings([{ scalabilityMode: 'L1T3' } as RTCRtpEncodingParameters], params1440, null, 'high', null);
    expect(plan.encodings[0]).toMatchObject({ scalabilityMode: 'L3T3_KEY', scaleResolutionDownBy: 1, maxBitrate: 7_150_000, maxFramerate: 30 });
  });
});
