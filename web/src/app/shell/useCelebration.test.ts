import { describe, expect, it } from 'vitest';
import { CELEBRATION_DESCRIPTION_KEY, CELEBRATION_KEY } from '../../auth/signin';
import { forgetSignInCelebration, readSignInCelebration } from './useCelebration';

function storage(entries: Record<string, string>) {
  const map = new Map(Object.entries(entries));
  return { getItem: (k: string) => map.get(k) ?? null, removeItem: (k: string) => void map.delete(k), map };
}

describe('the welcome the sign-in leaves for the shell', () => {
  it('is read with its description, and gone once forgotten', () => {
    const s = storage({ [CELEBRATION_KEY]: 'Welcome back!', [CELEBRATION_DESCRIPTION_KEY]: 'Right where you left it', other: 'x' });
    expect(readSignInCelebration(s)).toEqual({ title: 'Welcome back!', description: 'Right where you left it' });
    forgetSignInCelebration(s);
    expect(readSignInCelebration(s)).toBeNull();
    expect([...s.map.keys()]).toEqual(['other']);
  });

  it.each([
    ['nothing stored', storage({})],
    ['a description without a title', storage({ [CELEBRATION_DESCRIPTION_KEY]: 'orphan' })],
    ['storage that throws', { getItem: () => { throw new Error('denied'); }, removeItem: () => { throw new Error('denied'); } }],
    ['no storage at all', null],
  ])('%s shows nothing and fails nowhere', (_name, s) => {
    expect(readSignInCelebration(s)).toBeNull();
    expect(() => forgetSignInCelebration(s)).not.toThrow();
  });
});
