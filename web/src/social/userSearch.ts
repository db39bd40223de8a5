// Filtering people lists by what the user types. Russian letters are lower-cased by Russian rules,
// so "Ё" and "ё" meet.

export interface SearchableUser {
  nickname?: string | null;
  username?: string | null;
  email?: string | null;
}

export interface UserQueryOptions {
  includeUsername?: boolean;
  includeNickname?: boolean;
  includeEmail?: boolean;
}

function fold(text: string | null | undefined): string {
  return (text ?? '').trim().toLocaleLowerCase('ru-RU');
}

export function matchesUserQuery(user: SearchableUser, query: string, options: UserQueryOptions = {}): boolean {
  const { includeUsername = true, includeNickname = true, includeEmail = true } = options;
  const text = fold(query);
  if (text === '') return true;
  const nicknameQuery = text.startsWith('@');
  const nicknamePart = nicknameQuery ? text.slice(1).trim() : text;
  if (includeNickname && fold(user.nickname).includes(nicknamePart)) return true;
  if (nicknameQuery) return false;
  if (includeEmail && fold(user.email).includes(text)) return true;
  return includeUsername && fold(user.username).includes(text);
}
