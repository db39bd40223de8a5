import { describe, expect, it } from 'vitest';
import { accountMenuBox } from './accountMenu';

const avatar = (left: number, top: number) => ({ left, top, width: 40, height: 40 });

describe('the account menu beside its avatar button', () => {
  it.each([
    ['room above: 10 px above the button', avatar(20, 700), 300, 1280, 800, { left: 20, top: 390, width: 236, height: 300 }],
    ['no room above: 10 px below it', avatar(20, 100), 300, 1280, 800, { left: 20, top: 150, width: 236, height: 300 }],
    ['below but kept 8 px above the bottom', avatar(20, 300), 600, 1280, 700, { left: 20, top: 262, width: 236, height: 430 }],
    ['a narrow window: width follows it and the left edge is clamped', avatar(150, 500), 200, 200, 800, { left: 8, top: 290, width: 184, height: 200 }],
    ['a button near the right edge keeps the menu 8 px inside', avatar(1250, 700), 200, 1280, 800, { left: 1036, top: 490, width: 236, height: 200 }],
  ] as const)('%s', (_name, trigger, content, w, h, expected) => {
    expect(accountMenuBox(trigger, content, w, h)).toMatchObject(expected);
  });

  it('is never taller than 430 px nor than the window less 16 px', () => {
    expect(accountMenuBox(avatar(0, 900), 2000, 1280, 1000).maxHeight).toBe(430);
    expect(accountMenuBox(avatar(0, 300), 2000, 1280, 316).maxHeight).toBe(300);
  });
});
