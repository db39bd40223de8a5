// Accounts and the people around them: registration's rules, friends and the members who see a
// user's presence, and the Telegram accounts that come without an e-mail address.

import { refuse, type Refusal } from './refusal';
import type { Store, UserRow } from '../store';

const NICKNAME = /^(?![.])[A-Za-z0-9_.]{3,32}(?<![.])$/;

/** A Telegram code of this form signs in (creating on first use) an account that has no e-mail. */
export const TELEGRAM_ONLY_PREFIX = 'tg-only:';

export const friendPair = (a: string, b: string) => [a, b].sort().join('|');

/** A new, unconfirmed account, or the service's refusal in the order the service checks. */
export function register(store: Store, fields: { email: string; username: string; nickname: string; password: string; consent: boolean }): UserRow | Refusal {
  const { email, username, nickname, password } = fields;
  if (!email || !username || !nickname || !password) return refuse(400, 'email, name, nickname and password are required');
  if (!fields.consent) return refuse(400, 'необходимо согласие на обработку персональных данных');
  if (password.length < 8) return refuse(400, 'password must be at least 8 characters');
  if (!NICKNAME.test(nickname)) return refuse(400, 'nickname must be 3-32 characters: letters, digits, _ and .; dot cannot be first or last');
  if (store.userByNickname(nickname)) return refuse(409, 'nickname already taken');
  if (store.userByEmail(email)) return refuse(409, 'email already registered');
  return store.addUser({ email, username, nickname, password, verified: false });
}

/** The fake knows no Telegram: a code or launch data that names a user's e-mail is that user's. */
export function telegramUser(store: Store, body: { code?: unknown; initData?: unknown }): UserRow | undefined {
  const named = body.code ?? body.initData;
  return store.userByEmail(typeof named === 'string' ? named.trim() : '');
}

/** The Telegram-only account of a nickname, made on its first sign-in. */
export function telegramOnlyAccount(store: Store, nickname: string): UserRow {
  const found = [...store.users.values()].find((u) => u.authProvider === 'telegram' && u.nickname === nickname);
  if (found) return found;
  const user = store.addUser({ email: `${nickname}@telegram.invalid`, nickname, password: null });
  user.email = '';
  user.authProvider = 'telegram';
  return user;
}

export function friendsOf(store: Store, user: UserRow): UserRow[] {
  return [...store.users.values()].filter((u) => u.id !== user.id && store.friendships.has(friendPair(u.id, user.id)));
}

/** Friends and members of a shared server, without the user: those who see the user's presence. */
export function watchersOf(store: Store, user: UserRow): Set<string> {
  const ids = new Set(friendsOf(store, user).map((u) => u.id));
  for (const server of store.servers.values()) {
    if (server.members.has(user.id)) for (const id of server.members.keys()) ids.add(id);
  }
  ids.delete(user.id);
  return ids;
}
