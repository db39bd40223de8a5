// Which language the interface starts in and how a choice is remembered. The choice lives in local
// storage so that it survives sign-out; storage and the document may be unavailable (private modes,
// tests), and losing the choice is better than failing to switch.

import i18next from 'i18next';
import { hasLanguage, loadLanguage, setWantedLanguage, wantedLanguage } from './texts';

export type Language = 'ru' | 'en';

export const supportedLanguages: readonly Language[] = ['ru', 'en'];

export const defaultLanguage: Language = 'ru';

export const LANGUAGE_STORAGE_KEY = 'quorvale:lang';

export function isLanguage(value: unknown): value is Language {
  return value === 'ru' || value === 'en';
}

function storedChoice(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function preferredLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  if (navigator.languages?.length) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

/** True once someone chose a language here; the sign-in page then pushes that choice to the profile. */
export function hasStoredLanguage(): boolean {
  return isLanguage(storedChoice());
}

/** The stored choice, else the first preferred browser language we have, else Russian. */
export function initialLanguage(): Language {
  const stored = storedChoice();
  if (isLanguage(stored)) return stored;
  for (const tag of preferredLanguages()) {
    const primary = tag.toLowerCase().split('-')[0];
    if (isLanguage(primary)) return primary;
  }
  return defaultLanguage;
}

export function setDocumentLanguage(language: Language): void {
  try {
    document.documentElement.lang = language;
  } catch {
    // No document to mark (a worker or a test without DOM): nothing depends on it there.
  }
}

/**
 * Stores the choice and switches to it: at once when its texts are loaded, else once they are
 * (the interface stays in the current language meanwhile rather than showing keys). Settles when
 * the switch is made; a later choice wins over one still loading.
 */
export function chooseLanguage(language: Language): Promise<void> {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // The switch below still applies for this page; only remembering it is lost.
  }
  setWantedLanguage(language);
  const apply = () => {
    if (wantedLanguage() !== language) return;
    void i18next.changeLanguage(language);
    setDocumentLanguage(language);
  };
  if (hasLanguage(language)) {
    apply();
    return Promise.resolve();
  }
  // Texts that failed to arrive still switch: the texts loaded so far show, the rest as their keys.
  return loadLanguage(language).then(apply, apply);
}

/** Applies the language saved in a user's profile; any other value leaves the current one alone. */
export function applyUserLocale(locale: unknown): void {
  if (isLanguage(locale)) void chooseLanguage(locale);
}
