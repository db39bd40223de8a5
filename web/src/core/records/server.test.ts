import { describe, expect, it } from 'vitest';
import { isSystemRoleName } from './server';

describe('system role names', () => {
  it.each([
    ['Owner', true],
    ['Member', true],
    ['owner', true],
    ['MEMBER', true],
    ['  Owner ', true],
    ['\tmember\n', true],
    ['Owners', false],
    ['Mem ber', false],
    ['Moderator', false],
    ['Guest', false],
    ['', false],
    ['   ', false],
    ['Оwner', false], // Cyrillic "О": looks alike, is another name
  ])('%j → %s', (name, system) => {
    expect(isSystemRoleName(name)).toBe(system);
  });
});
