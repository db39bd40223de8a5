// The conversation list over the session: every page read once the shell's first load is done
// (which already brought the first page), read again 400 ms after the friends list changes and
// whenever the shell asks (a resynchronisation); and one further page when the list asks for it.

import { useEffect, useMemo, useRef, useState } from 'react';
import type { DmConversation } from '../core/records/people';
import { CONVERSATION_PAGE, debounced, mergeConversationRows, walkConversationPages, type ConversationPage } from './conversationList';


export function useConversationList<S extends { conversations: DmConversation[]; conversationsHasMore: boolean; conversationsCursor: string | null }>(
  store: { get(): S; update(change: (s: S) => S): void },
  ready: boolean,
  friendsKey: unknown,
  fetchPage: (args: { limit: number; before?: string }) => Promise<ConversationPage>,
) {
  const fetcher = useRef(fetchPage);
  fetcher.current = fetchPage;
  const running = useRef(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const moreRunning = useRef(false);
  const list = useMemo(() => {
    const loadConversations = async () => {
      if (running.current) return;
      running.current = true;
      let all: DmConversation[] = [];
      // A walk cut short by a failure leaves the cursor of the last page that came, so the list's
      // next page can still be asked for; a walk to the end leaves nothing more.
      const walk: { failed: boolean; last: ConversationPage | null } = { failed: false, last: null };
      try {
        await walkConversationPages(
          async (before) => {
            try {
              return (walk.last = await fetcher.current(before ? { limit: CONVERSATION_PAGE, before } : { limit: CONVERSATION_PAGE }));
            } catch (error) {
              walk.failed = true;
              throw error;
            }
          },
          (rows) => {
            all = [...all, ...rows];
            store.update((s) => ({ ...s, conversations: mergeConversationRows(s.conversations, rows) }));
          },
        );
        const cut = walk.failed ? walk.last : null;
        store.update((s) => ({
          ...s,
          conversations: mergeConversationRows(s.conversations, all),
          ...(cut
            ? { conversationsHasMore: cut.hasMore && Boolean(cut.nextBefore), conversationsCursor: cut.nextBefore }
            : walk.failed ? {} : { conversationsHasMore: false, conversationsCursor: null }),
        }));
      } finally {
        running.current = false;
      }
    };
    /** The page after the cursor, only when there is one and no such read runs; failures stay quiet. */
    const loadMoreConversations = async () => {
      const current = store.get();
      const before = current.conversationsCursor;
      if (!current.conversationsHasMore || !before || moreRunning.current) return;
      moreRunning.current = true;
      setLoadingMore(true);
      try {
        const page = await fetcher.current({ limit: CONVERSATION_PAGE, before });
        store.update((s) => ({
          ...s,
          conversations: mergeConversationRows(s.conversations, page.conversations),
          conversationsHasMore: page.hasMore && Boolean(page.nextBefore) && page.nextBefore !== before,
          conversationsCursor: page.nextBefore,
        }));
      } catch {
        // The button stays; the next press or scroll asks again.
      } finally {
        moreRunning.current = false;
        setLoadingMore(false);
      }
    };
    const refresh = debounced(() => void loadConversations());
    return { loadConversations, loadMoreConversations, scheduleConversationsRefresh: refresh.schedule, cancel: refresh.cancel };
  }, [store]);

  useEffect(() => {
    if (ready) void list.loadConversations();
  }, [ready, list]);

  const seenFriends = useRef<unknown>(undefined);
  useEffect(() => {
    if (!ready) return;
    if (seenFriends.current !== undefined && seenFriends.current !== friendsKey) list.scheduleConversationsRefresh();
    seenFriends.current = friendsKey;
  }, [ready, friendsKey, list]);

  useEffect(() => () => list.cancel(), [list]);
  return { ...list, conversationsLoadingMore: loadingMore };
}
