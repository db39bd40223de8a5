// What the search panel lists for a query: chats and people, servers, channels and messages, each
// found with the shared matching rules, ranked, and gathered into the panel's sections. Pure: the
// panel and its tests hand in the member's space as it stands.

import { structuredContent } from '../chat/content/structured';
import { messageText } from '../chat/content/envelope';
import type { Message } from '../core/records/message';
import { addMessageIfMissing } from '../core/records/messageOrder';
import type { DmConversation } from '../core/records/people';
import { channelsOf, type Channel, type Server } from '../core/records/server';
import type { User } from '../core/records/user';
import type { VoiceParticipantEntry } from '../core/records/voice';
import { attachmentNameOf, channelPreviewText, collapseBlanks, newestChannelMessage } from './channelPreview';
import type { FoundPerson, FoundServer, GlobalSearchResult } from './globalSearch';
import { matchesTokens, normalizeSearchText, queryTokens, scoreTokens, sortByScore } from './searchMatch';

export type SearchItemKind = 'dm' | 'globalUser' | 'server' | 'globalServer' | 'channel' | 'message';
export type SearchFilter = 'all' | 'chats' | 'messages' | 'channels' | 'servers';
export const SEARCH_FILTERS: readonly SearchFilter[] = ['all', 'chats', 'messages', 'channels', 'servers'];

interface ItemBase {
  id: string;
  searchText: string;
  score: number;
}

export type ChatItem =
  | (ItemBase & { kind: 'dm'; row: DmConversation })
  | (ItemBase & { kind: 'globalUser'; person: FoundPerson });
export type ServerItem =
  | (ItemBase & { kind: 'server'; server: Server })
  | (ItemBase & { kind: 'globalServer'; server: FoundServer });
export interface ChannelItem extends ItemBase {
  kind: 'channel';
  server: Server;
  channel: Channel;
  categoryName: string;
  unread: number;
  preview: string;
}
export interface MessageItem extends ItemBase {
  kind: 'message';
  scope: 'dm' | 'channel';
  /** The other member of a conversation, or the channel. */
  targetId: string;
  message: Message;
  /** The line shown: for channels without the author, who is shown beside it. */
  text: string;
  author: string;
  /** Set for a conversation's message. */
  row?: DmConversation;
  /** Set for a channel's message. */
  server?: Server;
  channel?: Channel;
}
export type SearchItem = ChatItem | ServerItem | ChannelItem | MessageItem;

/** A message the service found: in a conversation (with the other member) or in a channel. */
export interface ServerMessageHit {
  scope: 'dm' | 'channel';
  userId?: string;
  channelId?: string;
  message: Message;
}

/** The member's space as the search reads it. */
export interface SearchSpace {
  currentUser: Pick<User, 'id' | 'username' | 'nickname'>;
  conversationRows: readonly DmConversation[];
  friendUsers: readonly Pick<User, 'id'>[];
  dmMessages: Readonly<Record<string, readonly Message[]>>;
  servers: readonly Server[];
  channelMessages: Readonly<Record<string, readonly Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
  voiceOccupancy: Readonly<Record<string, readonly VoiceParticipantEntry[]>>;
  users: readonly Pick<User, 'id' | 'username' | 'nickname'>[];
  t: (key: string, values?: Record<string, unknown>) => string;
}

export const MESSAGE_QUERY_MAX = 100;
export const MESSAGE_TEXT_MAX = 118;
export const MESSAGES_MAX = 60;
const DM_LOADED_PER_CONVERSATION = 8;
const CHANNEL_LOADED_PER_CHANNEL = 6;
export type SectionLimits = Readonly<Record<SectionKey, number>>;
export const SECTION_LIMITS: SectionLimits = { recent: 8, chats: 12, messages: 14, channels: 10, servers: 8 };

const myName = (space: SearchSpace) => space.currentUser.nickname || space.currentUser.username;

type Unscored<T> = T extends unknown ? Omit<T, 'score'> : never;

function item<T extends SearchItem>(fields: Unscored<T>, tokens: readonly string[]): T {
  return { ...fields, score: scoreTokens(fields.searchText, tokens) } as unknown as T;
}

/** Conversations and my servers taken in turn, then people and servers the service found. */
export function chatAndServerItems(space: SearchSpace, tokens: readonly string[], found: GlobalSearchResult): Array<ChatItem | ServerItem> {
  const rows = space.conversationRows;
  const mine = space.servers;
  const out: Array<ChatItem | ServerItem> = [];
  for (let i = 0; i < Math.max(rows.length, mine.length); i++) {
    const row = rows[i];
    if (row) out.push(item<ChatItem>({ kind: 'dm', id: `dm:${row.otherUserId}`, row, searchText: normalizeSearchText(row.username, row.nickname, row.email, row.preview) }, tokens));
    const server = mine[i];
    if (server) out.push(item<ServerItem>({ kind: 'server', id: `server:${server.id}`, server, searchText: normalizeSearchText(server.name, server.username, server.acronym) }, tokens));
  }
  const matched = out.filter((i) => matchesTokens(i.searchText, tokens));
  // Someone already listed (a conversation, or a friend, who always has a row) is never listed again.
  const listed = new Set<string>([space.currentUser.id, ...rows.map((r) => r.otherUserId), ...space.friendUsers.map((f) => f.id)]);
  for (const person of found.users) {
    if (listed.has(person.id)) continue;
    listed.add(person.id);
    matched.push(item<ChatItem>({ kind: 'globalUser', id: `user:${person.id}`, person, searchText: normalizeSearchText(person.username, person.nickname) }, tokens));
  }
  const myServers = new Set(mine.map((s) => s.id));
  for (const server of found.servers) {
    if (myServers.has(server.id)) continue;
    myServers.add(server.id);
    matched.push(item<ServerItem>({ kind: 'globalServer', id: `server:${server.id}`, server, searchText: normalizeSearchText(server.name, server.username, server.acronym) }, tokens));
  }
  return tokens.length > 0 ? sortByScore(matched) : matched;
}

/** Every channel of every server of mine that the words find, best first. */
export function channelItems(space: SearchSpace, tokens: readonly string[]): ChannelItem[] {
  const out: ChannelItem[] = [];
  for (const server of space.servers) {
    for (const category of server.categories) {
      for (const channel of category.channels) {
        const newest = newestChannelMessage(channel, space.channelMessages[channel.id]);
        const preview = channelPreviewText({ channel, newest, users: space.users, myName: myName(space), participants: space.voiceOccupancy[channel.id] ?? [], t: space.t });
        const kindWords = channel.type === 'voice' ? 'голос voice аудио' : 'чат текст text';
        const searchText = normalizeSearchText(
          server.name, server.username, server.acronym, category.name, channel.name, `#${channel.name}`, kindWords, preview,
          newest?.authorUsername, newest ? messageText(newest.content) : undefined, newest ? attachmentNameOf(newest) : undefined,
        );
        if (!matchesTokens(searchText, tokens)) continue;
        out.push(item<ChannelItem>({ kind: 'channel', id: `channel:${channel.id}`, server, channel, categoryName: category.name, unread: space.channelUnreads[channel.id] ?? 0, preview, searchText }, tokens));
      }
    }
  }
  return sortByScore(out);
}

/** The line a found message shows: a task list's title, else its words, blanks collapsed and cut. */
export function foundMessageText(message: Message, fileFallback: boolean): string {
  const structured = structuredContent(message.content);
  let text = collapseBlanks(structured?.kind === 'tasks' ? structured.task.title : messageText(message.content));
  if (!text && fileFallback) text = attachmentNameOf(message);
  return text.length > MESSAGE_TEXT_MAX ? `${text.slice(0, MESSAGE_TEXT_MAX)}…` : text;
}

function authorOf(message: Message, space: SearchSpace): string {
  if (message.authorUsername) return message.authorUsername;
  if (message.authorId === space.currentUser.id) return myName(space);
  return space.users.find((u) => u.id === message.authorId)?.username ?? '';
}

function lastMatching(list: readonly Message[] | undefined, count: number, textOf: (m: Message) => string, tokens: readonly string[]): Message[] {
  const out: Message[] = [];
  for (let i = (list?.length ?? 0) - 1; i >= 0 && out.length < count; i--) {
    const message = list![i]!;
    if (!message.deleted && matchesTokens(textOf(message), tokens)) out.push(message);
  }
  return out;
}

/**
 * Messages the words find: the newest loaded ones of every conversation and channel, then what the
 * service found in conversations the member has and channels of their servers. Best first, then
 * newest; each message once.
 */
export function messageItems(space: SearchSpace, query: string, hits: readonly ServerMessageHit[]): MessageItem[] {
  const tokens = queryTokens(query.slice(0, MESSAGE_QUERY_MAX));
  const out: MessageItem[] = [];
  const seen = new Set<string>();
  const add = (fields: Omit<MessageItem, 'score' | 'id' | 'kind' | 'text'>, fileFallback: boolean) => {
    const id = `message:${fields.scope}:${fields.targetId}:${fields.message.id}`;
    if (seen.has(id)) return;
    let text = foundMessageText(fields.message, fileFallback);
    if (!text) return;
    seen.add(id);
    if (fields.scope === 'dm' && fields.message.authorId === space.currentUser.id) text = space.t('homeMessenger.youPrefix', { body: text });
    out.push(item<MessageItem>({ ...fields, kind: 'message', id, text }, tokens));
  };
  const dmText = (m: Message) => normalizeSearchText(messageText(m.content), authorOf(m, space));
  const channelText = (m: Message) => normalizeSearchText(messageText(m.content), authorOf(m, space), attachmentNameOf(m));

  const rowOf = new Map(space.conversationRows.map((r) => [r.otherUserId, r]));
  for (const row of space.conversationRows) {
    for (const message of lastMatching(space.dmMessages[row.otherUserId], DM_LOADED_PER_CONVERSATION, dmText, tokens)) {
      add({ scope: 'dm', targetId: row.otherUserId, message, row, author: authorOf(message, space), searchText: dmText(message) }, false);
    }
  }
  const channelOf = new Map<string, { server: Server; channel: Channel }>();
  for (const server of space.servers) for (const channel of channelsOf(server)) channelOf.set(channel.id, { server, channel });
  for (const [channelId, place] of channelOf) {
    for (const message of lastMatching(space.channelMessages[channelId], CHANNEL_LOADED_PER_CHANNEL, channelText, tokens)) {
      add({ scope: 'channel', targetId: channelId, message, ...place, author: authorOf(message, space), searchText: channelText(message) }, true);
    }
  }
  for (const hit of hits) {
    if (hit.message.deleted) continue;
    if (hit.scope === 'dm') {
      const row = hit.userId ? rowOf.get(hit.userId) : undefined;
      if (!row || !matchesTokens(channelText(hit.message), tokens)) continue;
      add({ scope: 'dm', targetId: row.otherUserId, message: hit.message, row, author: authorOf(hit.message, space), searchText: channelText(hit.message) }, true);
    } else {
      const place = hit.channelId ? channelOf.get(hit.channelId) : undefined;
      if (!place || !matchesTokens(channelText(hit.message), tokens)) continue;
      add({ scope: 'channel', targetId: place.channel.id, message: hit.message, ...place, author: authorOf(hit.message, space), searchText: channelText(hit.message) }, true);
    }
  }
  // Stable: of equal scores and times the loaded copy, found first, stays first.
  out.sort((a, b) => b.score - a.score || (a.message.timestamp < b.message.timestamp ? 1 : a.message.timestamp > b.message.timestamp ? -1 : 0));
  return out.slice(0, MESSAGES_MAX);
}

export type SectionKey = 'recent' | 'chats' | 'messages' | 'channels' | 'servers';

export interface SearchSection {
  key: SectionKey;
  titleKey: string;
  items: SearchItem[];
}

export const SECTION_TITLES: Record<SectionKey, string> = {
  recent: 'search.recent',
  chats: 'homeMessenger.searchSectionChats',
  messages: 'homeMessenger.searchSectionMessages',
  channels: 'homeMessenger.searchSectionChannels',
  servers: 'homeMessenger.searchSectionServers',
};

export interface SearchView {
  /** The sections the filter shows, empty ones left out. */
  sections: SearchSection[];
  /** How many results each filter shows. */
  counts: Record<SearchFilter, number>;
}

export interface SearchResultsInput {
  /** Whether the query is ready; without it only recent conversations show. */
  ready: boolean;
  query: string;
  found: GlobalSearchResult;
  hits: readonly ServerMessageHit[];
  filter: SearchFilter;
  /** How many rows each section keeps; the desktop panel's unless given. */
  limits?: SectionLimits;
}

export function searchView(space: SearchSpace, { ready, query, found, hits, filter, limits = SECTION_LIMITS }: SearchResultsInput): SearchView {
  if (!ready) {
    const recent = space.conversationRows.slice(0, limits.recent).map((row): ChatItem => ({ kind: 'dm', id: `dm:${row.otherUserId}`, row, searchText: '', score: 0 }));
    const sections: SearchSection[] = recent.length > 0 ? [{ key: 'recent', titleKey: SECTION_TITLES.recent, items: recent }] : [];
    return { sections, counts: { all: recent.length, chats: 0, messages: 0, channels: 0, servers: 0 } };
  }
  const tokens = queryTokens(query);
  const mixed = chatAndServerItems(space, tokens, found);
  const all: Record<Exclude<SectionKey, 'recent'>, SearchItem[]> = {
    chats: mixed.filter((i) => i.kind === 'dm' || i.kind === 'globalUser').slice(0, limits.chats),
    messages: messageItems(space, query, hits).slice(0, limits.messages),
    channels: channelItems(space, tokens).slice(0, limits.channels),
    servers: mixed.filter((i) => i.kind === 'server' || i.kind === 'globalServer').slice(0, limits.servers),
  };
  const order = ['chats', 'messages', 'channels', 'servers'] as const;
  const counts = { all: 0, chats: all.chats.length, messages: all.messages.length, channels: all.channels.length, servers: all.servers.length };
  counts.all = counts.chats + counts.messages + counts.channels + counts.servers;
  const sections = order
    .filter((key) => filter === 'all' || filter === key)
    .filter((key) => all[key].length > 0)
    .map((key) => ({ key, titleKey: SECTION_TITLES[key], items: all[key] }));
  return { sections, counts };
}

/**
 * The list a found message belongs to with the message in it, so the chat it opens holds it and
 * can scroll to it at once; a list that already holds it is kept. A chat not read yet is left to
 * reach the message through its own pages: its first read would come after the message was shown
 * and put the view at its newest page, taking the member away from what they opened.
 */
export function withFoundMessage<S extends Pick<SearchSpace, 'dmMessages' | 'channelMessages'>>(s: S, item: MessageItem): S {
  const field = item.scope === 'dm' ? 'dmMessages' : 'channelMessages';
  const held = s[field][item.targetId];
  if (!held) return s;
  const next = addMessageIfMissing(held, item.message);
  return next === held ? s : ({ ...s, [field]: { ...s[field], [item.targetId]: next } } as S);
}

/** The presence a person row shows: the status given unless offline, else what the online flag says. */
export function rowPresence(status: string | undefined, online: boolean): 'online' | 'idle' | 'dnd' | 'offline' | string {
  if (status && status !== 'offline') return status;
  return online ? 'online' : 'offline';
}
