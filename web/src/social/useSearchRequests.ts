// The search panel's two questions to the service: people and servers a moment after the typing
// stops, messages a little later. A newer query or a closed panel aborts both, and an aborted
// answer is never shown: only the last query's results reach the panel.

import { useEffect, useState } from 'react';
import { NO_RESULTS, searchAllMessages, searchPeopleAndServers, type FoundMessage, type GlobalSearchResult } from './globalSearch';

export const PEOPLE_DELAY_MS = 240;
export const MESSAGES_DELAY_MS = 380;

/** How long after the last change each question waits. */
export interface SearchDelays {
  people: number;
  messages: number;
}
export const PANEL_DELAYS: SearchDelays = { people: PEOPLE_DELAY_MS, messages: MESSAGES_DELAY_MS };

export interface SearchRequests {
  people: (q: string, signal: AbortSignal) => Promise<GlobalSearchResult>;
  messages: (q: string, signal: AbortSignal) => Promise<FoundMessage[]>;
}

const SERVICE: SearchRequests = { people: searchPeopleAndServers, messages: searchAllMessages };
const NO_MESSAGES: FoundMessage[] = [];

export interface SearchAnswers {
  found: GlobalSearchResult;
  hits: FoundMessage[];
  /** Either question is still out. */
  busy: boolean;
}

/**
 * `query` is the trimmed text, or null while the panel is closed or the text is not ready.
 * `requests` and `delays` must keep their identity between renders: a new one asks again.
 */
export function useSearchRequests(query: string | null, requests: SearchRequests = SERVICE, delays: SearchDelays = PANEL_DELAYS): SearchAnswers {
  const [found, setFound] = useState<GlobalSearchResult>(NO_RESULTS);
  const [hits, setHits] = useState<FoundMessage[]>(NO_MESSAGES);
  const [peopleBusy, setPeopleBusy] = useState(false);
  const [messagesBusy, setMessagesBusy] = useState(false);

  useEffect(() => {
    if (query === null) {
      setFound(NO_RESULTS);
      setHits(NO_MESSAGES);
      setPeopleBusy(false);
      setMessagesBusy(false);
      return undefined;
    }
    const abort = new AbortController();
    const live = () => !abort.signal.aborted;
    setPeopleBusy(true);
    setMessagesBusy(true);
    const people = window.setTimeout(() => {
      void requests.people(query, abort.signal).then((answer) => {
        if (!live()) return;
        setFound(answer);
        setPeopleBusy(false);
      });
    }, delays.people);
    const messages = window.setTimeout(() => {
      requests.messages(query, abort.signal).then(
        (answer) => {
          if (!live()) return;
          setHits(answer);
          setMessagesBusy(false);
        },
        // A failed message search counts as the service finding nothing.
        () => {
          if (!live()) return;
          setHits(NO_MESSAGES);
          setMessagesBusy(false);
        },
      );
    }, delays.messages);
    return () => {
      window.clearTimeout(people);
      window.clearTimeout(messages);
      abort.abort();
    };
  }, [query, requests, delays]);

  return { found, hits, busy: peopleBusy || messagesBusy };
}
