// How every search of the client reads a query and weighs what it finds: the desktop search panel
// and the phone's home search both match and rank with these rules, so the same words find the
// same things on either layout.

// Russian texts are written with and without "ё" for the same word; searching treats it as "е".
const YO = /ё/gu;
// Blanks and punctuation a member types between words; brackets and quotes around them too.
const TOKEN_BREAKS = /[\s,.;:!?/\\|()[\]{}"']+/u;
// "@name" and "#channel" are searched as the name itself.
const LEADING_MARKS = /^[@#]+/u;

/** Lower-cased the way the Russian locale does it, with "ё" read as "е". */
function fold(text: string): string {
  return text.toLocaleLowerCase('ru-RU').replace(YO, 'е');
}

/** One text to search in, made of the given texts joined by blanks; missing ones are left out. */
export function normalizeSearchText(...parts: ReadonlyArray<string | null | undefined>): string {
  return fold(parts.filter((part): part is string => typeof part === 'string').join(' ').trim());
}

/** The words of a query as they are looked for; empty words are dropped. */
export function queryTokens(query: string): string[] {
  return fold(query.trim())
    .split(TOKEN_BREAKS)
    .map((token) => token.replace(LEADING_MARKS, ''))
    .filter((token) => token !== '');
}

/** A query is worth sending once its words together have two characters. */
export function isQueryReady(tokens: readonly string[]): boolean {
  let length = 0;
  for (const token of tokens) length += token.length;
  return length >= 2;
}

/** Every word occurs in the text; a query without words matches everything. */
export function matchesTokens(searchText: string, tokens: readonly string[]): boolean {
  return tokens.every((token) => searchText.includes(token));
}

export const SCORE_PREFIX = 18;
export const SCORE_WORD = 12;
export const SCORE_ANYWHERE = 5;

/** A word at the very start weighs most, then one starting a word (after a blank, "@" or "#"), then anywhere. */
export function scoreTokens(searchText: string, tokens: readonly string[]): number {
  let score = 0;
  for (const token of tokens) {
    if (searchText.startsWith(token)) score += SCORE_PREFIX;
    else if (searchText.includes(` ${token}`) || searchText.includes(`@${token}`) || searchText.includes(`#${token}`)) score += SCORE_WORD;
    else if (searchText.includes(token)) score += SCORE_ANYWHERE;
  }
  return score;
}

/** Highest score first; items of equal score keep the order they came in. */
export function sortByScore<T extends { score: number }>(items: readonly T[]): T[] {
  // Array sorting is stable, so ties stay where they were.
  return [...items].sort((a, b) => b.score - a.score);
}
