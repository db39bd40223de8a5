import { describe, expect, it } from 'vitest';
import type { User } from '../core/records/user';
import { clearsPushOnOpen } from './push';
import { avatarFileStep, canSaveProfile, pastedNickname, profileProblem, pttKeyLabel, pushHintKey, sessionTime } from './rules';

const MB = 1024 * 1024;
const user: User = { id: 'u1', username: 'Anna', nickname: 'anna', status: 'online', avatarColor: '#fff', role: 'user', bio: 'hi', discoverable: true };

describe('settings rules', () => {
  it.each([
    ['Space', 'Пробел'], ['CapsLock', 'CapsLock'], ['ShiftLeft', 'Shift ←'], ['ShiftRight', 'Shift →'],
    ['ControlLeft', 'Ctrl ←'], ['ControlRight', 'Ctrl →'], ['AltLeft', 'Alt ←'], ['AltRight', 'Alt →'],
    ['KeyV', 'V'], ['Digit7', '7'], ['Escape', 'Escape'], ['F5', 'F5'],
  ])('the key %s is shown as %s', (code, label) => {
    expect(pttKeyLabel(code, 'Пробел')).toBe(label);
  });

  it.each([
    ['unsupported', false, true, 'settings.pushIosInstallRequired'],
    ['unsupported', true, false, 'settings.pushUnsupported'],
    ['disabled', true, false, 'settings.pushDisabled'],
    ['denied', true, false, 'settings.pushDenied'],
    ['granted', true, false, 'settings.pushEnabled'],
    ['granted', false, false, 'settings.pushNotificationsHint'],
    ['default', true, false, 'settings.pushNotificationsHint'],
  ] as const)('push %s (on: %s, needs install: %s) hints %s', (status, on, install, key) => {
    expect(pushHintKey(status, on, install)).toBe(key);
  });

  it.each([
    ['a browser that denied, flag on', 'denied', true, false, true],
    ['a browser without push, flag on', 'unsupported', true, false, true],
    ['the desktop application answering unsupported', 'unsupported', true, true, false],
    ['the desktop application, denied', 'denied', true, true, false],
    ['granted', 'granted', true, false, false],
    ['already off', 'denied', false, false, false],
  ] as const)('opening the settings in %s clears the stored flag: %s', (_name, status, on, desktop, clears) => {
    expect(clearsPushOnOpen(status, on, desktop)).toBe(clears);
  });

  it.each([
    ['a 5 MB PNG is refused before cropping', { type: 'image/png', size: 5 * MB }, { refuse: 'settings.errAvatarBig' }],
    ['a 3 MB GIF is uploaded uncropped', { type: 'image/gif', size: 3 * MB }, 'upload'],
    ['a 5 MB GIF is refused', { type: 'image/gif', size: 5 * MB }, { refuse: 'settings.errAvatarBig' }],
    ['exactly 4 MiB of JPEG is cropped', { type: 'image/jpeg', size: 4 * MB }, 'crop'],
    ['a WebP is cropped', { type: 'image/webp', size: 1000 }, 'crop'],
    ['an SVG is refused by type', { type: 'image/svg+xml', size: 10 }, { refuse: 'settings.errAvatarType' }],
  ])('%s', (_name, file, step) => {
    expect(avatarFileStep(file)).toEqual(step);
  });

  it.each([
    ['nothing changed', {}, false],
    ['only trailing blanks added to the about text', { about: 'hi   ' }, false],
    ['the about text changed', { about: 'hello' }, true],
    ['the nickname typed in another case', { nickname: 'ANNA' }, false],
    ['a one-letter name', { name: 'A' }, false],
    ['a nickname with a dot at the end', { nickname: 'anna.' }, false],
    ['search visibility switched', { discoverable: false }, true],
  ])('save with %s: %s', (_name, change, enabled) => {
    expect(canSaveProfile(user, { name: 'Anna', nickname: 'anna', about: 'hi', discoverable: true, ...change })).toBe(enabled);
  });

  it.each([
    [{ name: ' ', nickname: 'anna' }, { field: 'name', key: 'settings.errNameRequired' }],
    [{ name: 'Anna', nickname: '' }, { field: 'nickname', key: 'settings.errNickRequired' }],
    [{ name: 'A', nickname: 'anna' }, { field: 'name', key: 'settings.errName' }],
    [{ name: 'Anna', nickname: 'an' }, { field: 'nickname', key: 'settings.errNickLen' }],
    [{ name: 'Anna', nickname: 'an na' }, { field: 'nickname', key: 'settings.errNickChars' }],
    [{ name: 'Anna', nickname: '.anna' }, { field: 'nickname', key: 'settings.errNickDotEdge' }],
    [{ name: 'Anna', nickname: 'anna' }, null],
  ])('the form %o has the problem %o', (form, problem) => {
    expect(profileProblem({ about: '', discoverable: true, ...form })).toEqual(problem);
  });

  it.each([
    ['an "@" pasted in the middle is dropped', 'anna', 2, 2, '@x', 'anxna'],
    ['a long paste is cut at 32 characters before the "@"s go', 'ab', 2, 2, `@${'c'.repeat(40)}`, `ab${'c'.repeat(29)}`],
    ['the selection is replaced', 'anna', 0, 4, 'b@b', 'bb'],
  ])('%s', (_name, value, start, end, pasted, result) => {
    expect(pastedNickname(value, start, end, pasted)).toBe(result);
  });

  it('the session time is empty for an invalid date and has day, month, hour and minute otherwise', () => {
    expect(sessionTime('not a date', 'en')).toBe('');
    expect(sessionTime('', 'ru')).toBe('');
    expect(sessionTime('2026-12-19T09:45:00Z', 'en')).toMatch(/Dec/u);
  });
});
