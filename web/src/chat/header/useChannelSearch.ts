// Search in one channel: 400 ms after the last change of the query the loaded messages answer at
// once, then the service's answer replaces them. Every new query, clearing and closing void the
// answers still on their way and abort their requests; only the newest request may change the
// results or the loading flag.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { Message } from '../../core/records/message';
import type { HeaderApi } from './headerCalls';

export const SEARCH_DELAY_MS = 400;
export const SEARCH_FOCUS_DELAY_MS = 50;
export const LOCAL_SEARCH_LIMIT = 40;

export function useChannelSearch(channelId: string, api: HeaderApi, searchLoaded: (query: string, limit: number) => Promise<Message[]>) {
  const [open, setOpenState] = useState(false);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<readonly Message[]>([]);
  const [loading, setLoading] = useState(false);
  // The query whose search has finished, for "Nothing found" only after one really did.
  const [answered, setAnswered] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const counter = useRef(0);
  const inFlight = useRef<AbortController | null>(null);
  const local = useRef(searchLoaded);
  local.current = searchLoaded;

  const voidPending = useCallback(() => {
    counter.current += 1;
    inFlight.current?.abort();
    inFlight.current = null;
  }, []);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => input.current?.focus(), SEARCH_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    voidPending();
    const q = query.trim();
    if (!open || !q) {
      setResults([]);
      setLoading(false);
      setAnswered('');
      return;
    }
    const timer = setTimeout(() => {
      const n = counter.current;
      const controller = new AbortController();
      inFlight.current = controller;
      const current = () => n === counter.current;
      void (async () => {
        const found = await local.current(q, LOCAL_SEARCH_LIMIT);
        if (!current()) return;
        if (found.length > 0) setResults(found);
        setLoading(true);
        try {
          const answer = await api.search(channelId, q, controller.signal);
          if (current()) setResults(answer);
        } catch {
          if (current() && found.length === 0) setResults([]);
        } finally {
          if (current()) {
            setLoading(false);
            setAnswered(q);
            inFlight.current = null;
          }
        }
      })();
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, open, api, channelId, voidPending]);

  useEffect(() => voidPending, [voidPending]);

  const setOpen = useCallback((next: boolean) => setOpenState(next), []);
  const clear = useCallback(() => setQuery(''), []);
  const nothingFound = !loading && results.length === 0 && answered !== '' && answered === query.trim();

  return { open, setOpen, query, setQuery, clear, results, loading, nothingFound, input };
}
