// Importing this module sets up the dictionaries; the entry script imports it and renders once
// `textsReady` settles, so the first render has the member's texts.

import { initI18n } from './setup';

export const textsReady = initI18n();

export {
  applyUserLocale,
  chooseLanguage,
  defaultLanguage,
  hasStoredLanguage,
  initialLanguage,
  isLanguage,
  LANGUAGE_STORAGE_KEY,
  supportedLanguages,
  type Language,
} from './language';
export { pluralForm, pluralKey, type PluralForm } from './plural';
export { needTexts, type TextPart } from './texts';
export type { Dictionary } from './ru';
