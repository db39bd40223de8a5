import { describe, expect, it } from 'vitest';
import { clampVolume, dockAvatarCount, islandAvatarCount, participantPopoverPosition, toggledVolume, volumePopoverPosition } from './fitRules';

describe('avatars that fit', () => {
  it.each([
    [200, 7, 4], [200, 5, 5], [null, 7, 5], [null, 3, 3], [20, 4, 1], [0, 9, 1],
  ])('island %s px with %i people shows %i', (width, people, shown) => {
    expect(islandAvatarCount(width, people)).toBe(shown);
  });
  it.each([
    [300, 9, 5], [300, 7, 7], [362, 9, 9], [361, 9, 7], [null, 12, 9], [null, 4, 4], [60, 5, 1],
  ])('dock %s px with %i people shows %i', (width, people, shown) => {
    expect(dockAvatarCount(width, people)).toBe(shown);
  });
});

describe('volumes', () => {
  it.each([[195 + 10, 200], [195 - 10, 185], [-5, 0], [Number.NaN, 100]])('%d clamps to %d', (value, out) => {
    expect(clampVolume(value)).toBe(out);
  });
  it.each([[80, null, 0], [0, 150, 150], [0, null, 100], [0, 0, 100]])('mute toggle from %d (last %s) gives %d', (current, last, out) => {
    expect(toggledVolume(current, last)).toBe(out);
  });
});

describe('popover positions', () => {
  const view = { width: 1000, height: 700 };
  it.each([
    ['centred under the avatar', { left: 400, top: 100, width: 32, height: 32 }, { left: 290, top: 144 }],
    ['kept inside the left side', { left: 10, top: 100, width: 32, height: 32 }, { left: 12, top: 144 }],
    ['kept inside the right side', { left: 980, top: 100, width: 32, height: 32 }, { left: 736, top: 144 }],
    ['never lower than 236 px above the bottom', { left: 400, top: 600, width: 32, height: 32 }, { left: 290, top: 464 }],
  ])('participant popover %s', (_, avatar, expected) => {
    expect(participantPopoverPosition(avatar, view)).toEqual(expected);
  });
  it('the dock popover keeps its left edge 10 px inside', () => {
    expect(volumePopoverPosition({ left: 900, top: 20, width: 34, height: 34 }, view)).toEqual({ left: 766, top: 66 });
    expect(volumePopoverPosition({ left: 2, top: 20, width: 34, height: 34 }, view)).toEqual({ left: 10, top: 66 });
  });
});
