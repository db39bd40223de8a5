// Search in one conversation: 400 ms after the last keystroke the loaded messages answer at once,
// then the service's answer replaces them; a newer query or closing the panel aborts the request
// still running (and drops its answer should it come anyway), and a failed service search leaves
// the local results.

import { useEffect, useRef, useState } from 'react';
import type { Message } from '../core/records/message';

export const SEARCH_DELAY_MS = 400;

export function localMatches(messages: readonly Message[], query: string): Message[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return messages.filter((m) => !m.deleted && m.content.toLowerCase().includes(q));
}

export function useDmSearch(messages: readonly Message[], remote: (query: string, signal: AbortSignal) => Promise<Message[]>, open: boolean) {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Message[]>([]);
  const [searching, setSearching] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const held = useRef(messages);
  held.current = messages;
  const ask = useRef(remote);
  ask.current = remote;

  useEffect(() => {
    if (!open) {
      setQuery('');
      setResults([]);
      return;
    }
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open || !query.trim()) {
      setResults([]);
      setSearching(false);
      return;
    }
    let live = true;
    const abort = new AbortController();
    const timer = setTimeout(() => {
      setResults(localMatches(held.current, query));
      setSearching(true);
      ask.current(query.trim(), abort.signal).then(
        (found) => { if (live) setResults(found); },
        () => undefined,
      ).finally(() => { if (live) setSearching(false); });
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
      abort.abort();
    };
  }, [query, open]);

  return { query, setQuery, results, searching, input };
}
