// The list of direct conversations as new messages change it: one row per other member, newest
// first, carrying the last message's preview, author, time and the unread count.

import { contentPreviewText } from '../chat/previewText';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import type { User } from '../core/records/user';

export function hasAttachment(message: Message): boolean {
  return Boolean(message.attachmentUrl || message.attachmentName || message.attachmentType || message.localAttachmentFile || message.localAttachmentFiles?.length);
}

export function sortConversations(rows: DmConversation[]): DmConversation[] {
  return rows.sort((a, b) => {
    const at = a.lastMessageAt ?? '';
    const bt = b.lastMessageAt ?? '';
    if (at !== bt) return at < bt ? 1 : -1;
    const ai = a.lastMessageId ?? '';
    const bi = b.lastMessageId ?? '';
    return ai === bi ? 0 : ai < bi ? 1 : -1;
  });
}

/** The conversation rows after a new direct message, sorted newest first. */
export function applyDmToConversations(
  rows: readonly DmConversation[],
  otherUserId: string,
  message: Message,
  currentUserId: string,
  knownUser: User | undefined,
  incrementUnread: boolean,
): DmConversation[] {
  const own = message.authorId === currentUserId;
  const fields = {
    lastMessageId: message.id,
    preview: message.deleted ? '' : contentPreviewText(message.content),
    lastMessageAuthorId: message.authorId,
    lastMessageAt: message.timestamp,
    lastMessageDeleted: message.deleted === true,
    lastMessageHasAttachment: hasAttachment(message),
    readByOther: own ? message.readByRecipient === true : false,
  };
  const index = rows.findIndex((r) => r.otherUserId === otherUserId);
  let next: DmConversation[];
  if (index >= 0) {
    const old = rows[index]!;
    const row: DmConversation = { ...old, ...fields, unreadCount: own ? 0 : old.unreadCount + (incrementUnread ? 1 : 0) };
    if (knownUser) {
      row.username = knownUser.username;
      row.nickname = knownUser.nickname;
      if (knownUser.email !== undefined) row.email = knownUser.email;
      if (knownUser.avatarUrl !== undefined) row.avatarUrl = knownUser.avatarUrl;
    }
    next = rows.map((r, i) => (i === index ? row : r));
  } else {
    const username = knownUser?.username ?? (!own ? message.authorUsername : '') ?? '';
    next = [...rows, { otherUserId, username: username || otherUserId, nickname: '', ...fields, unreadCount: own ? 0 : incrementUnread ? 1 : 0 }];
  }
  return sortConversations(next);
}
