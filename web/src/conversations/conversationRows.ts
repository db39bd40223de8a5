// The rows every conversation list shows: the service's conversations, then conversations known
// only from loaded messages, then one empty row per friend without any conversation, all newest
// first. Friends shown as empty rows are probed once (their newest page read), since a
// conversation may exist that the list did not carry.

import { contentPreviewText } from '../chat/previewText';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import type { User } from '../core/records/user';
import { hasAttachment, sortConversations } from './rows';

/** At most this many friends are probed for each change of the empty rows. */
export const PROBE_BATCH = 8;

export interface ConversationRowsInput {
  conversations: readonly DmConversation[];
  dmMessages: Readonly<Record<string, readonly Message[]>>;
  dmUnreads: Readonly<Record<string, number>>;
  friends: readonly User[];
  users: readonly User[];
  currentUserId: string;
  /** The member's presence by the shell's status rule. */
  presenceOf: (userId: string) => string;
}

/** The newest of a list by time; of equal times the later one in the list. */
function newestOf(list: readonly Message[]): Message | undefined {
  let best: Message | undefined;
  for (const m of list) if (!best || m.timestamp >= best.timestamp) best = m;
  return best;
}

export function conversationRows(input: ConversationRowsInput): DmConversation[] {
  const { currentUserId, presenceOf } = input;
  const rows: DmConversation[] = input.conversations.map((r) => ({ ...r, unreadCount: input.dmUnreads[r.otherUserId] ?? 0, status: presenceOf(r.otherUserId) }));
  const listed = new Set(rows.map((r) => r.otherUserId));
  const known = (id: string) => input.users.find((u) => u.id === id) ?? input.friends.find((u) => u.id === id);

  for (const [userId, list] of Object.entries(input.dmMessages)) {
    if (listed.has(userId) || userId === currentUserId) continue;
    const newest = newestOf(list);
    if (!newest) continue;
    const mine = newest.authorId === currentUserId;
    const user = known(userId);
    const row: DmConversation = {
      otherUserId: userId,
      username: user?.username || (newest.authorId === userId ? newest.authorUsername : '') || userId,
      nickname: user?.nickname ?? '',
      preview: newest.deleted ? '' : contentPreviewText(newest.content),
      lastMessageId: newest.id,
      lastMessageAuthorId: newest.authorId,
      lastMessageAt: newest.timestamp,
      lastMessageDeleted: newest.deleted === true,
      lastMessageHasAttachment: hasAttachment(newest),
      unreadCount: input.dmUnreads[userId] ?? 0,
      readByOther: mine && newest.readByRecipient === true,
      status: presenceOf(userId),
    };
    if (user?.avatarUrl) row.avatarUrl = user.avatarUrl;
    rows.push(row);
    listed.add(userId);
  }

  for (const friend of input.friends) {
    if (listed.has(friend.id)) continue;
    const row: DmConversation = { otherUserId: friend.id, username: friend.username, nickname: friend.nickname ?? '', preview: '', unreadCount: 0, status: presenceOf(friend.id), isEmpty: true };
    if (friend.avatarUrl) row.avatarUrl = friend.avatarUrl;
    rows.push(row);
    listed.add(friend.id);
  }
  return sortConversations(rows);
}

/** The friends of the empty rows whose newest page was never asked for, at most `PROBE_BATCH`. */
export function friendsToProbe(rows: readonly DmConversation[], requested: (userId: string) => boolean): string[] {
  return rows.filter((r) => r.isEmpty && !requested(r.otherUserId)).slice(0, PROBE_BATCH).map((r) => r.otherUserId);
}

/** The member a row stands for, as opening the conversation from the row hands it on. */
export function rowUser(row: DmConversation): User {
  const user: User = { id: row.otherUserId, username: row.username, nickname: row.nickname, status: row.status ?? 'offline' } as User;
  if (row.avatarUrl) user.avatarUrl = row.avatarUrl;
  if (row.email) user.email = row.email;
  return user;
}
