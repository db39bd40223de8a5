// The list of conversations as pages of the service arrive: rows merged by the other member's id
// (a read mark already seen for the same newest message stays), sorted newest first, and the walk
// over all pages that stops at the end, an empty cursor or a cursor the service repeats.

import type { DmConversation } from '../core/records/people';
import { sortConversations } from './rows';

export const CONVERSATION_PAGE = 100;

export interface ConversationPage {
  conversations: DmConversation[];
  hasMore: boolean;
  nextBefore: string | null;
}

export function mergeConversationRows(known: readonly DmConversation[], fetched: readonly DmConversation[]): DmConversation[] {
  const byId = new Map(known.map((r) => [r.otherUserId, r]));
  for (const row of fetched) {
    const old = byId.get(row.otherUserId);
    const keepRead = old?.readByOther === true && old.lastMessageId === row.lastMessageId;
    byId.set(row.otherUserId, keepRead ? { ...row, readByOther: true } : row);
  }
  return sortConversations([...byId.values()]);
}

/**
 * Reads every page, handing each to `onPage` as it arrives; a failure ends the walk quietly.
 * Answers whether the first page arrived.
 */
export async function walkConversationPages(
  fetchPage: (before: string | null) => Promise<ConversationPage>,
  onPage: (rows: readonly DmConversation[], first: boolean) => void,
): Promise<boolean> {
  const used = new Set<string>();
  let before: string | null = null;
  let first = true;
  try {
    for (;;) {
      const page = await fetchPage(before);
      onPage(page.conversations, first);
      first = false;
      const next = page.nextBefore;
      if (!page.hasMore || !next || used.has(next)) return true;
      used.add(next);
      before = next;
    }
  } catch {
    return !first;
  }
}

/** Runs `run` once 400 ms after the last of a burst of calls. */
export function debounced(run: () => void, ms = 400): { schedule(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule() {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        run();
      }, ms);
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
