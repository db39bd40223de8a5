import { describe, expect, it } from 'vitest';
import { keyboardOpen, type KeyboardFacts } from './keyboard';

const base: KeyboardFacts = { fieldFocused: true, scale: 1, innerHeight: 844, viewportHeight: 844, viewportTop: 0, scrollY: 0 };

describe('on-screen keyboard', () => {
  it.each<[string, Partial<KeyboardFacts>, boolean]>([
    ['a viewport 81 px shorter than the window, a field focused', { viewportHeight: 763 }, true],
    ['80 px shorter is not yet a keyboard', { viewportHeight: 764 }, false],
    ['no field focused', { viewportHeight: 500, fieldFocused: false }, false],
    ['a pinch zoom shrinks the viewport, not a keyboard', { viewportHeight: 500, scale: 1.5 }, false],
    ['a viewport pushed down by the browser', { viewportTop: 2 }, true],
    ['a page scrolled to show the field', { scrollY: 2 }, true],
    ['a viewport of no height', { viewportHeight: 0, scrollY: 5 }, false],
  ])('%s: %s', (_case, facts, open) => {
    expect(keyboardOpen({ ...base, ...facts })).toBe(open);
  });
});
