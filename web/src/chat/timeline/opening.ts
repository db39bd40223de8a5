// Where a channel opens: at the bottom, or just above the oldest unread message. When the loaded
// messages do not reach back to it, one older page is needed before anything is decided.

import type { Message } from '../../core/records/message';

export type OpeningDecision =
  | { kind: 'wait' }
  | { kind: 'older' }
  | { kind: 'bottom' }
  /** `id` is where the view opens; `firstUnreadId` the oldest message the member had not read. */
  | { kind: 'message'; id: string; firstUnreadId: string };

export function decideOpening(list: readonly Message[], unread: number, currentUserId: string, hasOlder: boolean): OpeningDecision {
  let n = Math.max(0, Math.floor(Number.isFinite(unread) ? unread : 0));
  if (n === 0) return { kind: 'bottom' };
  if (list.length === 0) return { kind: 'wait' };
  let oldestUnread = -1;
  for (let i = list.length - 1; i >= 0 && n > 0; i--) {
    if (list[i]!.authorId === currentUserId) continue;
    n -= 1;
    oldestUnread = i;
  }
  if (n > 0 && hasOlder) return { kind: 'older' };
  if (oldestUnread < 0) return { kind: 'bottom' };
  const firstUnreadId = list[oldestUnread]!.id;
  if (n > 0) return { kind: 'message', id: list[0]!.id, firstUnreadId };
  return { kind: 'message', id: list[Math.max(0, oldestUnread - 1)]!.id, firstUnreadId };
}
