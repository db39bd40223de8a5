// One i18next instance for the whole page, set up before the first render with the member's
// language alone; the rest of the texts come in parts as pages need them (texts.ts).

import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { MAIL_SENDER } from '../core/config';
import { defaultLanguage, initialLanguage, setDocumentLanguage, supportedLanguages } from './language';
import { loadEveryText, loadLanguage, setWantedLanguage } from './texts';

let ready: Promise<i18n> | null = null;

/** Settles once the entry's texts of the member's language are in (every text, in unit tests). */
export function initI18n(): Promise<i18n> {
  ready ??= start();
  return ready;
}

/** The set-up if it has begun (nothing otherwise): what a test waits for before it runs. */
export function i18nStarted(): Promise<i18n> | null {
  return ready;
}

async function start(): Promise<i18n> {
  if (i18next.isInitialized) return i18next;
  const language = initialLanguage();
  setWantedLanguage(language);
  void i18next.use(initReactI18next).init({
    resources: {},
    // Bundles are added as their chunks arrive; none is fetched by i18next itself.
    partialBundledLanguages: true,
    lng: language,
    fallbackLng: defaultLanguage,
    supportedLngs: [...supportedLanguages],
    ns: ['translation'],
    defaultNS: 'translation',
    initAsync: false,
    returnNull: false,
    // A part that arrives after a view rendered (a page that did not wait for it) renders it again.
    react: { bindI18nStore: 'added' },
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
  // A part that cannot be loaded leaves its keys showing; the page still starts.
  await (import.meta.env.MODE === 'test' ? loadEveryText() : loadLanguage(language)).catch(() => undefined);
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
