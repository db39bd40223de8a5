// Who read one's own messages: summaries asked for in batches as messages come into the list,
// the readers panel, and reads told live by the window event.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { READERS_BATCH_MAX, type HeaderApi } from './headerCalls';
import { applyLiveRead, readCovers, readersToQueue, type ReadersSummary } from './readers';

export const CHANNEL_READ_EVENT = 'quorvale:channel-read';
/** How long the first queued id waits for others to join its batch. */
export const READERS_BATCH_DELAY_MS = 80;

export interface ChannelRead {
  channelId: string;
  readerUserId: string;
  readerUsername?: string;
  readAt: string;
}

export interface ReadersPanelState {
  messageId: string;
  loading: boolean;
  error: boolean;
}

type Summaries = Readonly<Record<string, ReadersSummary>>;

export function useReadReceipts(options: {
  channelId: string;
  messages: readonly Message[];
  currentUserId: string;
  usersById: ReadonlyMap<string, User>;
  api: HeaderApi;
}) {
  const { channelId, messages, currentUserId, api } = options;
  const [summaries, setSummaries] = useState<Summaries>({});
  const [panel, setPanel] = useState<ReadersPanelState | null>(null);
  // The summaries as they are now, written before React renders them: reads told one right after
  // the other each build on the one before.
  const held = useRef<Summaries>({});
  const commit = useCallback((change: Summaries) => {
    held.current = { ...held.current, ...change };
    setSummaries(held.current);
  }, []);
  const list = useRef(messages);
  list.current = messages;
  const users = useRef(options.usersById);
  users.current = options.usersById;
  const queue = useRef<string[]>([]);
  const inFlight = useRef(new Set<string>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);

  const merge = useCallback((answer: Summaries) => {
    if (live.current && Object.keys(answer).length > 0) commit(answer);
  }, [commit]);

  /** One batch call for these ids; they may be queued again once it has ended. */
  const ask = useCallback((ids: readonly string[]) => {
    for (const id of ids) inFlight.current.add(id);
    api.readersBatch(channelId, ids).then(merge, () => undefined).finally(() => {
      for (const id of ids) inFlight.current.delete(id);
    });
  }, [api, channelId, merge]);

  const flush = useCallback(() => {
    timer.current = null;
    const ids = queue.current.splice(0, READERS_BATCH_MAX);
    if (ids.length > 0) ask(ids);
    if (queue.current.length > 0) timer.current = setTimeout(flush, READERS_BATCH_DELAY_MS);
  }, [ask]);

  useEffect(() => {
    const waiting = new Set(queue.current);
    const fresh = readersToQueue(messages, currentUserId, (id) => held.current[id] !== undefined || inFlight.current.has(id) || waiting.has(id));
    if (fresh.length === 0) return;
    queue.current.push(...fresh);
    timer.current ??= setTimeout(flush, READERS_BATCH_DELAY_MS);
  }, [messages, currentUserId, flush]);

  useEffect(() => () => {
    live.current = false;
    if (timer.current) clearTimeout(timer.current);
  }, []);

  // One message's own request; a second one for the same message waits for the first unless forced.
  const single = useRef(new Map<string, Promise<ReadersSummary>>());
  const loadOne = useCallback((messageId: string, force: boolean) => {
    let request = force ? undefined : single.current.get(messageId);
    if (!request) {
      request = api.readers(channelId, messageId);
      const made = request;
      single.current.set(messageId, made);
      void made.catch(() => undefined).finally(() => {
        if (single.current.get(messageId) === made) single.current.delete(messageId);
      });
    }
    request.then(
      (summary) => {
        if (!live.current) return;
        commit({ [messageId]: summary });
        setPanel((p) => (p && p.messageId === messageId ? { ...p, loading: false, error: false } : p));
      },
      () => {
        if (live.current) setPanel((p) => (p && p.messageId === messageId ? { ...p, loading: false, error: true } : p));
      },
    );
  }, [api, channelId, commit]);

  const openPanel = useCallback((messageId: string) => {
    setPanel({ messageId, loading: true, error: false });
    loadOne(messageId, true);
  }, [loadOne]);
  const closePanel = useCallback(() => setPanel(null), []);

  useEffect(() => {
    const onRead = (event: Event) => {
      const read = (event as CustomEvent<ChannelRead>).detail;
      if (!read || read.channelId !== channelId || !read.readerUserId || read.readerUserId === currentUserId) return;
      if (!Number.isFinite(Date.parse(read.readAt))) return;
      const username = users.current.get(read.readerUserId)?.username || read.readerUsername || read.readerUserId.slice(0, 8);
      const reread: string[] = [];
      const next: Record<string, ReadersSummary> = {};
      for (const message of list.current) {
        const summary = held.current[message.id];
        if (!summary || !readCovers(message, currentUserId, read.readAt)) continue;
        const outcome = applyLiveRead(summary, { readerId: read.readerUserId, username, readAt: read.readAt });
        if (outcome === 'reread') reread.push(message.id);
        else if (outcome !== summary) next[message.id] = outcome;
      }
      if (Object.keys(next).length > 0) commit(next);
      for (let i = 0; i < reread.length; i += READERS_BATCH_MAX) ask(reread.slice(i, i + READERS_BATCH_MAX));
    };
    window.addEventListener(CHANNEL_READ_EVENT, onRead);
    return () => window.removeEventListener(CHANNEL_READ_EVENT, onRead);
  }, [channelId, currentUserId, ask, commit]);

  return { summaries, panel, panelSummary: panel ? summaries[panel.messageId] : undefined, openPanel, closePanel };
}
