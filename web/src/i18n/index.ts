// Importing this module sets up the dictionaries; the entry script imports it before rendering.

import { initI18n } from './setup';

initI18n();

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
export type { Dictionary } from './ru';
