import { describe, expect, it } from 'vitest';
import { noticeContent, voiceNoticeDelay } from './notices';

describe('the voice banner\'s timing', () => {
  it.each([
    ['outside a call a shown banner goes at once', false, true, 'error', { show: false, afterMs: 0 }],
    ['outside a call nothing shows', false, false, 'error', null],
    ['an error shows after 2.5 s', true, false, 'error', { show: true, afterMs: 2500 }],
    ['a warning shows after 8 s', true, false, 'warn', { show: true, afterMs: 8000 }],
    ['recovered: the banner lingers 4 s', true, true, 'ok', { show: false, afterMs: 4000 }],
    ['ok and not shown: nothing to do', true, false, 'ok', null],
    ['shown and still bad: it stays', true, true, 'warn', null],
  ] as const)('%s', (_name, inCall, shown, severity, expected) => {
    expect(voiceNoticeDelay(inCall, shown, severity)).toEqual(expected);
  });
});

describe('what the notice shows', () => {
  const t = (key: string) => key;
  const kept = { severity: 'warn' as const, summary: 'Packets are lost', recommendations: ['Move closer to the router'] };
  const base = { reconnectHeld: false, selectedIsActive: false, joinError: '', bannerShown: false, kept: null, t };
  it.each([
    ['nothing wrong', {}, null],
    ['the reconnect notice goes before a voice problem', { reconnectHeld: true, selectedIsActive: true, joinError: 'gone', bannerShown: true, kept },
      { severity: 'reconnecting', title: 'appLayout.reconnecting', text: 'appLayout.reconnectingSub' }],
    ['a join error of the call on screen', { selectedIsActive: true, joinError: 'Could not join' }, { severity: 'error', title: 'appLayout.voiceLost', text: 'Could not join' }],
    ['a join error of a call elsewhere is not this banner\'s', { joinError: 'Could not join' }, null],
    ['an unstable call names its first recommendation', { bannerShown: true, kept }, { severity: 'warn', title: 'appLayout.voiceUnstable', text: 'Move closer to the router' }],
    ['a lost call without recommendations gives the summary', { bannerShown: true, kept: { ...kept, severity: 'error' as const, recommendations: [] } },
      { severity: 'error', title: 'appLayout.voiceLost', text: 'Packets are lost' }],
  ] as const)('%s', (_name, over, expected) => {
    expect(noticeContent({ ...base, ...over })).toEqual(expected);
  });
});
