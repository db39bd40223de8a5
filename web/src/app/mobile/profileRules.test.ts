import { describe, expect, it } from 'vitest';
import { avatarRefusal, typedNickname } from './MobileProfileScreen';

describe('the phone profile editor', () => {
  it.each([
    ['@@ab', 'ab'],
    ['a@b@c', 'abc'],
    ['x'.repeat(40), 'x'.repeat(32)],
    ['', ''],
  ])('nickname %j keeps %j', (typed, kept) => expect(typedNickname(typed)).toBe(kept));

  it.each([
    [{ type: 'image/png', size: 5 * 1024 * 1024 }, 'settings.errAvatarBig'],
    [{ type: 'image/svg+xml', size: 10 }, 'settings.errAvatarType'],
    [{ type: 'image/gif', size: 4 * 1024 * 1024 }, null],
    [{ type: 'image/webp', size: 100 }, null],
  ])('avatar %j', (file, refusal) => expect(avatarRefusal(file)).toBe(refusal));
});
