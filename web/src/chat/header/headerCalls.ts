// The REST calls behind a channel's header and its panels: pins, search in the channel and who
// read a message.

import { defineCall, path, runCall } from '../../core/api';
import { messageOf, type Message } from '../../core/records/message';
import { readersSummaryOf, type ReadersSummary } from './readers';

/** The most ids one batch asks about; the service refuses more. */
export const READERS_BATCH_MAX = 50;
/** How many readers a batch lists per message: enough for the strip under a message. */
export const READERS_BATCH_LIMIT = 6;

const NONE = Infinity;

const messages = (json: unknown): Message[] =>
  (Array.isArray(json) ? json : []).map(messageOf).filter((m): m is Message => m !== null);

export const headerCalls = {
  pins: defineCall<{ channelId: string }, Message[]>({
    method: 'GET', path: (a) => path`/channels/${a.channelId}/pins`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.pinnedFetch' }, answer: messages,
  }),
  pin: defineCall<{ channelId: string; messageId: string }>({
    method: 'POST', path: (a) => path`/channels/${a.channelId}/messages/${a.messageId}/pin`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.pinMessage' },
  }),
  unpin: defineCall<{ channelId: string; messageId: string }>({
    method: 'DELETE', path: (a) => path`/channels/${a.channelId}/messages/${a.messageId}/pin`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.unpinMessage' },
  }),
  search: defineCall<{ channelId: string; query: string }, Message[]>({
    method: 'GET', path: (a) => path`/channels/${a.channelId}/messages/search`, query: (a) => ({ q: a.query }), timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.messageSearch' }, answer: messages,
  }),
  readers: defineCall<{ channelId: string; messageId: string }, ReadersSummary>({
    method: 'GET', path: (a) => path`/channels/${a.channelId}/messages/${a.messageId}/readers`, timeoutMs: 10_000,
    failure: { kind: 'english', text: 'failed to fetch message readers: ' }, answer: (json) => readersSummaryOf(json),
  }),
  readersBatch: defineCall<{ channelId: string; messageIds: readonly string[] }, Record<string, ReadersSummary>>({
    method: 'POST', path: (a) => path`/channels/${a.channelId}/messages/readers/batch`, timeoutMs: NONE,
    body: (a) => ({ messageIds: a.messageIds, limit: READERS_BATCH_LIMIT }),
    skip: (a) => (a.messageIds.length === 0 ? { value: {} } : undefined),
    failure: { kind: 'english', text: 'failed to fetch message readers: ' },
    answer: (json) => {
      const out: Record<string, ReadersSummary> = {};
      if (json && typeof json === 'object' && !Array.isArray(json)) {
        for (const [id, raw] of Object.entries(json)) out[id] = readersSummaryOf(raw);
      }
      return out;
    },
  }),
};

export interface HeaderApi {
  pins(channelId: string): Promise<Message[]>;
  setPinned(channelId: string, messageId: string, pinned: boolean): Promise<void>;
  search(channelId: string, query: string, signal?: AbortSignal): Promise<Message[]>;
  readers(channelId: string, messageId: string): Promise<ReadersSummary>;
  readersBatch(channelId: string, messageIds: readonly string[]): Promise<Record<string, ReadersSummary>>;
}

export const headerApi: HeaderApi = {
  pins: (channelId) => runCall(headerCalls.pins, { channelId }),
  setPinned: (channelId, messageId, pinned) => runCall(pinned ? headerCalls.pin : headerCalls.unpin, { channelId, messageId }),
  search: (channelId, query, signal) => runCall(headerCalls.search, { channelId, query }, signal ? { signal } : {}),
  readers: (channelId, messageId) => runCall(headerCalls.readers, { channelId, messageId }),
  readersBatch: (channelId, messageIds) => runCall(headerCalls.readersBatch, { channelId, messageIds: messageIds.slice(0, READERS_BATCH_MAX) }),
};
