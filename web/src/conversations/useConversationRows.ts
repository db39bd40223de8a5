// The conversation rows of the shell's state, and the probe of friends shown as empty rows: each
// such friend's newest page is read once per session (at most 8 at a time), so a conversation the
// list did not carry shows up.

import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import type { Message } from '../core/records/message';
import { conversationRows, friendsToProbe, type ConversationRowsInput } from './conversationRows';

export interface ProbeController {
  loadDMHistory(userId: string, force?: boolean): Promise<void>;
  isDmHistoryLoaded(userId: string): boolean;
}

/** The shell's store, read for the loaded messages only: a new message re-renders the list alone. */
export interface DmMessagesStore {
  get(): { dmMessages: Readonly<Record<string, readonly Message[]>> };
  subscribe(listener: () => void): () => void;
}

export function useConversationRows(store: DmMessagesStore, input: Omit<ConversationRowsInput, 'dmMessages'>, controller: ProbeController, ready: boolean) {
  const dmMessages = useSyncExternalStore(store.subscribe, () => store.get().dmMessages);
  const { conversations, dmUnreads, friends, users, currentUserId, presenceOf } = input;
  const rows = useMemo(
    () => conversationRows({ conversations, dmMessages, dmUnreads, friends, users, currentUserId, presenceOf }),
    [conversations, dmMessages, dmUnreads, friends, users, currentUserId, presenceOf],
  );
  const emptyKey = rows.filter((r) => r.isEmpty).map((r) => r.otherUserId).join(',');
  const probed = useRef(new Set<string>());
  useEffect(() => {
    if (!ready || !emptyKey) return;
    const rowsNow = emptyKey.split(',').map((otherUserId) => ({ otherUserId, isEmpty: true, username: '', nickname: '', preview: '', unreadCount: 0 }));
    for (const userId of friendsToProbe(rowsNow, (id) => probed.current.has(id) || controller.isDmHistoryLoaded(id))) {
      probed.current.add(userId);
      void controller.loadDMHistory(userId);
    }
  }, [ready, emptyKey, controller]);
  const totalDmUnreads = useMemo(() => Object.values(dmUnreads).reduce((a, b) => a + b, 0), [dmUnreads]);
  return { conversationRows: rows, totalDmUnreads };
}
