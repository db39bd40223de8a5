// One i18next instance for the whole page, set up before the first render. Both dictionaries are
// bundled: the desktop shell cannot fetch files from its own scheme, so there is nothing to load.

import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { MAIL_SENDER } from '../core/config';
import { en } from './en';
import { defaultLanguage, initialLanguage, setDocumentLanguage, supportedLanguages } from './language';
import { ru } from './ru';

export const resources = {
  ru: { translation: ru },
  en: { translation: en },
};

export function initI18n(): i18n {
  if (i18next.isInitialized) return i18next;
  const language = initialLanguage();
  void i18next.use(initReactI18next).init({
    resources,
    lng: language,
    fallbackLng: defaultLanguage,
    supportedLngs: [...supportedLanguages],
    ns: ['translation'],
    defaultNS: 'translation',
    initAsync: false,
    returnNull: false,
    interpolation: {
      // React escapes text it renders, so escaping here would show "&amp;" to people. That only
      // holds for text nodes and attributes: a translated string must never reach innerHTML.
      // Texts with markup (<b>, <mail>) are rendered through <Trans components={...}>.
      escapeValue: false,
      defaultVariables: { mailSender: MAIL_SENDER },
    },
  });
  preferManyOverOther(i18next);
  setDocumentLanguage(language);
  return i18next;
}

// Plural keys carry the suffixes _one/_few/_many (and _other only where a fractional Russian
// count can occur). English count-based lookups would ask for _other, which some keys lack, and
// then fall back to the Russian text; English "many" is the same text, so ask for that instead.
function preferManyOverOther(instance: i18n): void {
  const resolver = instance.services.pluralResolver as
    | { getSuffix?: (code: string, count: number, options?: object) => string }
    | undefined;
  const getSuffix = resolver?.getSuffix?.bind(resolver);
  if (!resolver || !getSuffix) return;
  resolver.getSuffix = (code, count, options) => {
    const suffix = getSuffix(code, count, options);
    return code === 'en' && suffix === '_other' ? '_many' : suffix;
  };
}
