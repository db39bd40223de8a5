import { describe, expect, it } from 'vitest';
import { gradeLink, type GradeInput } from './grade';
import { emptyLinkStats } from './linkStats';
import { qualityDetailLines, qualityName } from './texts';

describe('link grade', () => {
  it.each<[GradeInput, string]>([
    [{}, 'unknown'],
    [{ rttMs: Number.NaN, inLoss: -1 }, 'unknown'],
    [{ rttMs: 100 }, 'good'],
    [{ rttMs: 140 }, 'good'],
    [{ rttMs: 179 }, 'good'],
    [{ rttMs: 180 }, 'fair'],
    [{ rttMs: 200, inLoss: 0, inJitter: 0 }, 'fair'],
    [{ inLoss: 0.5, inJitter: 35 }, 'fair'],
    [{ outLoss: 3 }, 'fair'],
    [{ outJitter: 29.9 }, 'good'],
    [{ rttMs: 399, inLoss: 7.9, inJitter: 59 }, 'fair'],
    [{ rttMs: 400 }, 'poor'],
    [{ inLoss: 8 }, 'poor'],
    [{ outJitter: 60 }, 'poor'],
    [{ rttMs: 90, inJitter: 10, outLoss: 0.2 }, 'good'],
  ])('%o → %s', (input, grade) => {
    expect(gradeLink(input)).toBe(grade);
  });
});

describe('quality texts', () => {
  const t = (key: string, v?: Record<string, unknown>) => (v ? `${key}|${Object.entries(v).map(([k, x]) => `${k}=${String(x)}`).join(',')}` : key);

  it('an unknown grade reads "Checking" and has no detail line', () => {
    expect(qualityName('unknown', t)).toBe('voiceArea.quality_unknown');
    expect(qualityDetailLines(emptyLinkStats(), t)).toEqual([]);
  });

  it('kbit/s rounded, losses with one decimal, absent values as a dash', () => {
    const link = {
      ...emptyLinkStats(),
      quality: 'fair' as const,
      rttMs: 201,
      inbound: { bitrateBps: 41_499, lossPct: 3 },
      outbound: { bitrateBps: 38_500 },
      screen: { ...emptyLinkStats().screen, sharing: true, bitrateBps: 2_400_000, activeLayers: 2, adaptationLevel: 'balanced' as const },
    };
    expect(qualityDetailLines(link, t)).toEqual([
      'voiceArea.qualityDetails|quality=voiceArea.quality_fair,down=41,downLoss=3.0,up=39,upLoss=—,rtt=201',
      'voiceArea.screenQualityDetails|up=2400,available=—,audio=—,mode=balanced,layers=2,dropped=0,firstFrame=—,videoRecoveries=0,audioRecoveries=0',
    ]);
  });
});
