// Unit tests switch languages and read texts at once, so where a test file has set up the
// dictionaries (by importing ../index), every part of both is loaded before its first test runs.
// Files that never set them up keep an i18next without texts, as they expect.
import { beforeAll } from 'vitest';
import { i18nStarted } from '../setup';

beforeAll(async () => {
  await i18nStarted();
});
