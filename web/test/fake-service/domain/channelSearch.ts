// Message search: in one channel, and everywhere a member reads (the channels they may see and
// their own direct conversations), each list newest first.

import { dmMessagesFor } from './directMessages';
import { isChannelMember } from './servers';
import type { MessageRow, Store } from '../store';

export const SEARCH_LIMIT = 50;
/** The most the search everywhere answers, whatever limit is asked. */
export const EVERYWHERE_LIMIT = 100;

const holds = (row: MessageRow, needle: string) =>
  !row.deleted && (row.content.toLowerCase().includes(needle) || (row.attachmentName ?? '').toLowerCase().includes(needle));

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

export type SearchHit = { scope: 'channel'; channelId: string; row: MessageRow } | { scope: 'dm'; userId: string; row: MessageRow };

/** Every message the member may read whose text or file name holds the query, newest first. */
export function searchEverywhere(store: Store, userId: string, query: string, limit: number): SearchHit[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [];
  const hits: SearchHit[] = [];
  for (const channelId of store.channels.keys()) {
    if (!isChannelMember(store, channelId, userId)) continue;
    for (const row of store.messages.get(channelId) ?? []) if (holds(row, needle)) hits.push({ scope: 'channel', channelId, row });
  }
  for (const key of store.messages.keys()) {
    if (!key.startsWith('dm:')) continue;
    const ids = key.slice(3).split('|');
    if (!ids.includes(userId)) continue;
    const otherId = ids.find((id) => id !== userId) ?? userId;
    for (const row of dmMessagesFor(store, userId, otherId)) if (holds(row, needle)) hits.push({ scope: 'dm', userId: otherId, row });
  }
  hits.sort((a, b) => (a.row.timestamp < b.row.timestamp ? 1 : a.row.timestamp > b.row.timestamp ? -1 : 0));
  return hits.slice(0, Math.max(0, Math.min(limit, EVERYWHERE_LIMIT)));
}
