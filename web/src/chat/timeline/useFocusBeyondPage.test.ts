import { describe, expect, it } from 'vitest';
import { MAX_FOCUS_PAGES, nextFocusStep, type FocusWalk } from './useFocusBeyondPage';

const base: FocusWalk = { held: false, loading: false, loaded: true, hasMore: true, inFlight: false, pages: 0 };

describe('the walk to a message before the loaded pages', () => {
  it.each([
    ['the message is held', { held: true, loading: true }, 'jump'],
    ['the newest page is still on its way', { loading: true }, 'wait'],
    ['nothing was read yet', { loaded: false, hasMore: false }, 'wait'],
    ['an older page is on its way', { inFlight: true }, 'wait'],
    ['older pages exist', {}, 'load'],
    ['the history is read to its start', { hasMore: false }, 'give-up'],
    ['the walk read its last allowed page', { pages: MAX_FOCUS_PAGES }, 'give-up'],
    ['one page before the limit', { pages: MAX_FOCUS_PAGES - 1 }, 'load'],
  ] as const)('%s', (_case, over, step) => {
    expect(nextFocusStep({ ...base, ...over })).toBe(step);
  });
});
