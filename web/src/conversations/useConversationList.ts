// The conversation list over the session: every page read once the shell's first load is done
// (which already brought the first page), read again 400 ms after the friends list changes and
// whenever the shell asks (a resynchronisation).

import { useEffect, useMemo, useRef } from 'react';
import type { DmConversation } from '../core/records/people';
import { CONVERSATION_PAGE, debounced, mergeConversationRows, walkConversationPages, type ConversationPage } from './conversationList';


export function useConversationList<S extends { conversations: DmConversation[]; conversationsHasMore: boolean; conversationsCursor: string | null }>(
  store: { update(change: (s: S) => S): void },
  ready: boolean,
  friendsKey: unknown,
  fetchPage: (args: { limit: number; before?: string }) => Promise<ConversationPage>,
) {
  const fetcher = useRef(fetchPage);
  fetcher.current = fetchPage;
  const running = useRef(false);
  const list = useMemo(() => {
    const loadConversations = async () => {
      if (running.current) return;
      running.current = true;
      let all: DmConversation[] = [];
      try {
        await walkConversationPages(
          (before) => fetcher.current(before ? { limit: CONVERSATION_PAGE, before } : { limit: CONVERSATION_PAGE }),
          (rows) => {
            all = [...all, ...rows];
            store.update((s) => ({ ...s, conversations: mergeConversationRows(s.conversations, rows) }));
          },
        );
        store.update((s) => ({ ...s, conversations: mergeConversationRows(s.conversations, all), conversationsHasMore: false, conversationsCursor: null }));
      } finally {
        running.current = false;
      }
    };
    const refresh = debounced(() => void loadConversations());
    return { loadConversations, scheduleConversationsRefresh: refresh.schedule, cancel: refresh.cancel };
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
  return list;
}
