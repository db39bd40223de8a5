// Search in one channel: the messages whose text holds the query, newest first.

import type { MessageRow, Store } from '../store';

export const SEARCH_LIMIT = 50;

export function searchChannel(store: Store, channelId: string, query: string, limit = SEARCH_LIMIT): MessageRow[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [];
  const list = store.messages.get(channelId) ?? [];
  const found: MessageRow[] = [];
  for (let i = list.length - 1; i >= 0 && found.length < limit; i--) {
    const row = list[i]!;
    if (!row.deleted && row.content.toLowerCase().includes(needle)) found.push(row);
  }
  return found;
}
