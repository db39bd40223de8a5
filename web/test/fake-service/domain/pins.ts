// A channel's pinned messages: who may pin, and the list in the order the pins were made.

import { refuse, type Refusal } from './refusal';
import { findMessage } from './conversations';
import { can, memberChannel } from './servers';
import type { MessageRow, Store } from '../store';

/** The channel's pinned messages, oldest pin first (the client's bar shows the last one). */
export function pinsOf(store: Store, channelId: string): MessageRow[] {
  const list = store.messages.get(channelId) ?? [];
  return list
    .filter((m) => m.pinnedBy && !m.deleted)
    .sort((a, b) => (a.pinnedAt ?? '').localeCompare(b.pinnedAt ?? '') || a.id.localeCompare(b.id));
}

/**
 * Pins or unpins a message for a member with the right to pin. A repeat changes nothing and says so,
 * so a second press does not tell the channel twice.
 */
export function setPinned(store: Store, userId: string, channelId: string, messageId: string, pinned: boolean): { row: MessageRow; changed: boolean } | Refusal {
  const access = memberChannel(store, userId, channelId);
  if ('refused' in access) return access;
  if (!can(access.server, userId, 'canPinMessages')) return refuse(403, 'not allowed to pin messages');
  const row = findMessage(store, channelId, messageId);
  if (!row || row.deleted) return refuse(404, 'message not found');
  if (Boolean(row.pinnedBy) === pinned) return { row, changed: false };
  if (pinned) {
    row.pinnedBy = userId;
    row.pinnedAt = new Date().toISOString();
  } else {
    delete row.pinnedBy;
    delete row.pinnedAt;
  }
  return { row, changed: true };
}
