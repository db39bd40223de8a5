// The service's searches: people and servers (the narrow layout's search and the search panel),
// and messages everywhere the member can read (the search panel); what is asked, what comes back,
// and how a found person's status is read. Both go through the one HTTP layer, so the session
// travels as every other call's does (cookie, or the desktop bearer header), never in the address.

import { defineCall, runCall } from '../core/api';
import { messageOf, type Message } from '../core/records/message';
import { isObject, int, list, optStr, str, bool } from '../core/records/fields';

export interface FoundPerson {
  id: string;
  username: string;
  nickname: string;
  avatarUrl?: string;
  status: string;
  online: boolean;
}

export interface FoundServer {
  id: string;
  name: string;
  username: string;
  acronym?: string;
  color?: string;
  iconUrl?: string;
  memberCount: number;
}

export interface GlobalSearchResult {
  users: FoundPerson[];
  servers: FoundServer[];
}

export const NO_RESULTS: GlobalSearchResult = { users: [], servers: [] };

/** Quiet time after the last change before the search is sent. */
export const SEARCH_DELAY_MS = 250;

/** The text as sent, or null when it is too short: two characters at least after one leading "@". */
export function searchQueryOf(text: string): string | null {
  const q = text.trim();
  return q.replace(/^@/u, '').length >= 2 ? q : null;
}

const KNOWN_STATUSES: readonly string[] = ['online', 'idle', 'dnd', 'invisible', 'offline'];

/** A found person's status: the one given when it is known, else what the online flag says. */
export function foundStatus(person: Pick<FoundPerson, 'status' | 'online'>): string {
  return KNOWN_STATUSES.includes(person.status) ? person.status : person.online ? 'online' : 'offline';
}

function personOf(raw: unknown): FoundPerson | null {
  if (!isObject(raw) || !str(raw.id)) return null;
  const person: FoundPerson = { id: str(raw.id), username: str(raw.username), nickname: str(raw.nickname), status: str(raw.status), online: bool(raw.online) };
  const avatarUrl = optStr(raw.avatarUrl);
  if (avatarUrl) person.avatarUrl = avatarUrl;
  return person;
}

function serverOf(raw: unknown): FoundServer | null {
  if (!isObject(raw) || !str(raw.id)) return null;
  const server: FoundServer = { id: str(raw.id), name: str(raw.name), username: str(raw.username), memberCount: int(raw.memberCount) };
  for (const key of ['acronym', 'color', 'iconUrl'] as const) {
    const value = optStr(raw[key]);
    if (value) server[key] = value;
  }
  return server;
}

export function parseSearchResult(json: unknown): GlobalSearchResult {
  if (!isObject(json)) return NO_RESULTS;
  return {
    users: list(json.users).map(personOf).filter((p): p is FoundPerson => p !== null),
    servers: list(json.servers).map(serverOf).filter((s): s is FoundServer => s !== null),
  };
}

const globalSearchCall = defineCall<{ q: string }, GlobalSearchResult>({
  method: 'GET', path: () => '/search', query: (a) => ({ q: a.q }), cache: 'no-store', timeoutMs: 10_000,
  // Any failure (an abort too) is an empty answer; the panel drops an aborted search's answer itself.
  failure: { kind: 'soft', value: () => NO_RESULTS },
  answer: parseSearchResult,
});

export const searchPeopleAndServers = (q: string, signal: AbortSignal): Promise<GlobalSearchResult> => runCall(globalSearchCall, { q }, { signal });

/** A message the service found, in a conversation (with the other member's id) or in a channel. */
export interface FoundMessage {
  scope: 'dm' | 'channel';
  userId?: string;
  channelId?: string;
  message: Message;
}

/** The service answers at most this many messages. */
export const MESSAGE_SEARCH_LIMIT = 60;

function foundMessageOf(raw: unknown): FoundMessage | null {
  if (!isObject(raw)) return null;
  const message = messageOf(raw.message);
  if (!message) return null;
  if (raw.scope === 'dm' && str(raw.userId)) return { scope: 'dm', userId: str(raw.userId), message };
  if (raw.scope === 'channel' && str(raw.channelId)) return { scope: 'channel', channelId: str(raw.channelId), message };
  return null;
}

export function parseFoundMessages(json: unknown): FoundMessage[] {
  return list(json).map(foundMessageOf).filter((m): m is FoundMessage => m !== null);
}

const messageSearchCall = defineCall<{ q: string }, FoundMessage[]>({
  method: 'GET', path: () => '/messages/search', query: (a) => ({ q: a.q, limit: String(MESSAGE_SEARCH_LIMIT) }), timeoutMs: Infinity,
  failure: { kind: 'error', fallback: 'apiErr.messageSearch' },
  answer: parseFoundMessages,
});

/** Messages the service finds for the text (the first 100 characters of it). */
export const searchAllMessages = (q: string, signal: AbortSignal): Promise<FoundMessage[]> => runCall(messageSearchCall, { q: q.slice(0, 100) }, { signal });
