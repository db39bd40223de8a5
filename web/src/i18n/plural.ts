// Plural forms that a caller picks itself: the dictionaries hold `<base>_one`, `<base>_few` and
// `<base>_many`, and the caller asks for the suffixed key. Russian needs three forms for whole
// numbers; English only tells one apart from the rest.

import i18next from 'i18next';

export type PluralForm = 'one' | 'few' | 'many';

export function pluralForm(language: string, n: number): PluralForm {
  if (language !== 'ru') return Math.abs(n) === 1 ? 'one' : 'many';
  const whole = Math.trunc(Math.abs(n));
  const lastDigit = whole % 10;
  const lastTwo = whole % 100;
  if (lastDigit === 1 && lastTwo !== 11) return 'one';
  if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14)) return 'few';
  return 'many';
}

/** The suffixed key for `n`, e.g. `pluralKey('serverSidebar.channels', 3)` → "serverSidebar.channels_few". */
export function pluralKey(base: string, n: number, language: string = currentLanguage()): string {
  return `${base}_${pluralForm(language, n)}`;
}

function currentLanguage(): string {
  return i18next.resolvedLanguage ?? i18next.language ?? 'ru';
}
