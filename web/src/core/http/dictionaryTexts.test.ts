import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { CORE_TEXTS } from '../testing/englishTexts';

function lookup(tree: unknown, key: string): unknown {
  return key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], tree);
}

// The core's tests run on its own copy of the English texts; this keeps that copy honest against
// the dictionary the client ships.
describe('the English dictionary', () => {
  it.each(Object.entries(CORE_TEXTS))('has %s as the core shows it', (key, text) => {
    expect(lookup(en, key)).toBe(text);
  });
});
