import { describe, expect, it } from 'vitest';
import { pushPromptAnswer, pushPromptOffered, pushPromptStart, type PromptPlace } from './pushPromptRules';
import { pushNeedsInstall } from './pushSupport';

const ANDROID: PromptPlace = { desktop: false, notificationInterface: true, pushSupported: true, pushNeedsInstall: false, standalone: false, android: true };

describe('the push prompt', () => {
  it.each<[string, Partial<PromptPlace>, boolean]>([
    ['Chrome on Android', {}, true],
    ['an installed web app on a desktop', { android: false, standalone: true }, true],
    ['a desktop browser tab', { android: false }, false],
    ['the desktop application', { desktop: true, standalone: true }, false],
    ['an iPhone in a browser tab', { android: false, pushNeedsInstall: true }, false],
    ['no push', { pushSupported: false }, false],
    ['no Notification interface', { notificationInterface: false }, false],
  ])('%s → offered %s', (_name, place, offered) => {
    expect(pushPromptOffered({ ...ANDROID, ...place })).toBe(offered);
  });

  it.each<[string, string, number, boolean, boolean]>([
    ['an iPhone tab', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, false, true],
    ['an iPhone from the Home Screen', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, true, false],
    ['an iPad that says it is a Mac', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, false, true],
    ['a Mac', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, false, false],
    ['Android', 'Mozilla/5.0 (Linux; Android 14)', 5, false, false],
  ])('%s needs installing: %s', (_name, ua, touch, standalone, needs) => {
    expect(pushNeedsInstall(ua, touch, standalone)).toBe(needs);
  });

  it('shows unless dismissed this session or already granted; denied opens with its status', () => {
    expect(pushPromptStart('default', false)).toEqual({ show: true });
    expect(pushPromptStart('denied', false)).toEqual({ show: true, status: 'denied' });
    expect(pushPromptStart('granted', false)).toEqual({ show: false });
    expect(pushPromptStart('default', true)).toEqual({ show: false });
  });

  it.each([
    ['granted', { granted: true }],
    ['default', { granted: false, status: 'quiet', doctorReason: 'quiet' }],
    ['denied', { granted: false, status: 'denied', doctorReason: 'blocked' }],
    ['disabled', { granted: false, status: 'disabled', doctorReason: 'disabled' }],
    ['unsupported', { granted: false, status: 'unsupported', doctorReason: 'unsupported' }],
    ['something else', { granted: false, status: 'error', doctorReason: 'error' }],
  ])('the answer %s', (answer, expected) => {
    expect(pushPromptAnswer(answer)).toEqual(expected);
  });
});
