// The dictionaries arrive in parts, each a chunk of its own through the module loader (the desktop
// shell cannot fetch() its own files, but it loads modules): the texts of the entry's own screens
// before the first render; the other signed-out pages' texts (and the HTTP layer's) with any page
// that comes in a chunk of its own; the signed-in client's with its pages, the admin console's with
// that page. Only the member's language is loaded; a switch loads the other language's parts that
// are in use.

import i18next from 'i18next';
import type { Dictionary } from './ru';
import type { Language } from './language';

export type TextPart = 'entry' | 'pages' | 'app' | 'admin';

type PartModule = Promise<{ texts: Partial<Dictionary> }>;

const LOADERS: Record<Language, Record<TextPart, () => PartModule>> = {
  ru: {
    entry: () => import('./ru/entryTexts'),
    pages: () => import('./ru/pageTexts'),
    app: () => import('./ru/appTexts'),
    admin: () => import('./ru/adminTexts'),
  },
  en: {
    entry: () => import('./en/entryTexts'),
    pages: () => import('./en/pageTexts'),
    app: () => import('./en/appTexts'),
    admin: () => import('./en/adminTexts'),
  },
};

export const TEXT_PARTS = Object.keys(LOADERS.ru) as TextPart[];

// The parts some page has needed so far: a language switch brings the same parts of the other language.
const inUse = new Set<TextPart>(['entry']);
// The language the member wants: the one shown, or the one a switch is loading.
let wanted: Language = 'ru';

export function wantedLanguage(): Language {
  return wanted;
}

export function setWantedLanguage(language: Language): void {
  wanted = language;
}
const loading = new Map<string, Promise<void>>();
const loaded = new Set<string>();

/** Loads one part of one language into the dictionaries (once; a failed load is tried again next time). */
export function loadTexts(language: Language, part: TextPart): Promise<void> {
  const key = `${language}:${part}`;
  let pending = loading.get(key);
  if (!pending) {
    pending = LOADERS[language][part]().then((module) => {
      i18next.addResourceBundle(language, 'translation', module.texts, true, true);
      loaded.add(key);
    });
    pending.catch(() => loading.delete(key));
    loading.set(key, pending);
  }
  return pending;
}

/** The parts in use, in `language`. */
export function loadLanguage(language: Language): Promise<void> {
  return Promise.all([...inUse].map((part) => loadTexts(language, part))).then(() => undefined);
}

/** Whether every part in use is there in `language`, so a switch to it can be made at once. */
export function hasLanguage(language: Language): boolean {
  return [...inUse].every((part) => loaded.has(`${language}:${part}`));
}

/**
 * Asked by a page before it renders: its texts in the member's language (and in any chosen later),
 * and the entry's and the signed-out pages', which every such page may show too (the HTTP layer's
 * error texts among them).
 */
export function needTexts(parts: readonly TextPart[]): Promise<void> {
  const all = new Set<TextPart>(['entry', 'pages', ...parts]);
  for (const part of all) inUse.add(part);
  return Promise.all([...all].map((part) => loadTexts(wanted, part))).then(() => undefined);
}

/** Every part of every language: for the unit tests, which switch languages and expect the texts at once. */
export function loadEveryText(): Promise<void> {
  for (const part of TEXT_PARTS) inUse.add(part);
  return Promise.all((Object.keys(LOADERS) as Language[]).map(loadLanguage)).then(() => undefined);
}
