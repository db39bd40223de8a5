// A message asked for from outside (a notification, a link) that lies before the loaded history:
// older pages are read, one after the other, until the message is held, and the jump is asked for
// again. Older pages rather than one page around the message, so the timeline never holds a gap
// between that page and the newest messages. The walk is bounded: a message further back than
// `MAX_FOCUS_PAGES` pages is given up, as one that does not exist.

import { useEffect, useRef, useState } from 'react';

export const MAX_FOCUS_PAGES = 20;

export type FocusStep = 'wait' | 'load' | 'jump' | 'give-up';

export interface FocusWalk {
  /** The message is in the held list. */
  held: boolean;
  /** The newest page is still being read: what it brings decides. */
  loading: boolean;
  /** The history was read at least once. */
  loaded: boolean;
  hasMore: boolean;
  /** An older page of this walk is on its way. */
  inFlight: boolean;
  pages: number;
}

/** What the walk does next. */
export function nextFocusStep(w: FocusWalk): FocusStep {
  if (w.held) return 'jump';
  if (w.inFlight || w.loading || !w.loaded) return 'wait';
  if (!w.hasMore || w.pages >= MAX_FOCUS_PAGES) return 'give-up';
  return 'load';
}

export interface FocusHistory {
  loading: boolean;
  loaded: boolean;
  hasMore: boolean;
}

/**
 * The focus request the timeline is given: the outside one at once, and once more when the walk
 * has brought the message in. `history` is read when the walk decides (the state of that moment).
 */
export function useFocusBeyondPage(
  focus: { messageId: string; request: number } | null,
  messages: readonly { id: string }[],
  history: () => FocusHistory,
  loadOlder: () => Promise<void>,
  historyVersion: unknown,
): { messageId: string; request: number } | null {
  const [issued, setIssued] = useState<{ messageId: string; request: number } | null>(null);
  const [settled, setSettled] = useState(0);
  const walk = useRef<{ messageId: string; pages: number; inFlight: boolean; failed: boolean } | null>(null);
  const older = useRef(loadOlder);
  older.current = loadOlder;
  const read = useRef(history);
  read.current = history;

  useEffect(() => {
    // Moving elsewhere forgets the request: a view shown again later does not jump back to it.
    if (!focus) {
      walk.current = null;
      setIssued(null);
      return;
    }
    setIssued((f) => ({ messageId: focus.messageId, request: (f?.request ?? 0) + 1 }));
    walk.current = { messageId: focus.messageId, pages: 0, inFlight: false, failed: false };
  }, [focus?.messageId, focus?.request]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const w = walk.current;
    if (!w) return;
    const h = read.current();
    const step = w.failed ? 'give-up' : nextFocusStep({ held: messages.some((m) => m.id === w.messageId), ...h, inFlight: w.inFlight, pages: w.pages });
    if (step === 'wait') return;
    if (step === 'give-up') {
      walk.current = null;
      return;
    }
    if (step === 'jump') {
      walk.current = null;
      // Held from the start: the first request already jumps there.
      if (w.pages > 0) setIssued((f) => ({ messageId: w.messageId, request: (f?.request ?? 0) + 1 }));
      return;
    }
    w.inFlight = true;
    w.pages += 1;
    older.current().then(
      () => {
        w.inFlight = false;
      },
      () => {
        w.inFlight = false;
        w.failed = true;
      },
    ).finally(() => {
      // The page's messages are in the store by now; a new render decides the next step.
      if (walk.current === w) setSettled((n) => n + 1);
    });
  }, [messages, historyVersion, issued, settled]);

  return issued;
}
