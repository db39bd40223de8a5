import i18next from 'i18next';

export type TextValues = Record<string, unknown>;

/**
 * The text of a dictionary key in the current language. Some callers pass a finished sentence
 * instead of a key; anything that is no key comes back as it was given, so a sentence holding a
 * "." or ":" is never cut up by i18next's key and namespace separators.
 */
export function translate(key: string, values?: TextValues): string {
  if (!i18next.isInitialized || !i18next.exists(key)) return key;
  return i18next.t(key, values ?? {}) as string;
}
