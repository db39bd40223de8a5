import { describe, expect, it } from 'vitest';
import { emptyLinkStats } from '../quality/linkStats';
import { callTooltip } from './ping';

const t = (key: string, v?: Record<string, unknown>) => (v && 'ms' in v ? `${key}|${String(v.ms)}` : key);

describe('call tooltip', () => {
  const graded = { ...emptyLinkStats(), quality: 'good' as const, rttMs: 40 };
  const sharing = { ...graded, screen: { ...emptyLinkStats().screen, sharing: true } };
  it.each([
    ['no statistics yet', 80, false, undefined, ['voiceArea.ping|80']],
    ['an ungraded link', 80, false, emptyLinkStats(), ['voiceArea.ping|80']],
    ['a graded link', 130, false, graded, ['voiceArea.pingWarn|130', 'voiceArea.qualityDetails']],
    ['a graded link while sharing', 80, false, sharing, ['voiceArea.ping|80', 'voiceArea.qualityDetails', 'voiceArea.screenQualityDetails']],
    ['offline, still graded', null, true, graded, ['voiceArea.pingNoConn', 'voiceArea.qualityDetails']],
  ] as const)('%s', (_, ms, offline, link, lines) => {
    expect(callTooltip(ms, offline, link, t).split('\n')).toEqual(lines);
  });
});
