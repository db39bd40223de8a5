// Message lists as the events change them: the merge rule for one's own messages (the realtime
// copy replaces the optimistic one), field updates by id, reactions and the conversation rows.

import { isObject, optStr, str } from '../../core/records/fields';
import { addReaction, normaliseReactions, removeReaction, type Message } from '../../core/records/message';
import type { DmConversation } from '../../core/records/people';
import type { User } from '../../core/records/user';

const ATTACHMENT_FIELDS = ['attachmentUrl', 'attachmentPreviewUrl', 'attachmentName', 'attachmentType'] as const;

/** A message record as the service sends it, or null without an id. */
export function messageOf(raw: unknown): Message | null {
  if (!isObject(raw) || typeof raw.id !== 'string' || raw.id === '') return null;
  const message: Message = {
    id: raw.id,
    authorId: str(raw.authorId),
    authorUsername: str(raw.authorUsername),
    content: str(raw.content),
    timestamp: str(raw.timestamp),
    reactions: normaliseReactions(raw.reactions),
  };
  const optional: Array<keyof Message> = ['channelId', 'dmChannelId', 'editedAt', 'replyToId', 'clientMessageId', 'pinnedBy', 'voiceListenedAt', ...ATTACHMENT_FIELDS];
  for (const key of optional) {
    const value = optStr(raw[key]);
    if (value !== undefined && value !== '') (message as unknown as Record<string, unknown>)[key] = value;
  }
  if (raw.deleted === true) message.deleted = true;
  if (raw.readByRecipient === true) message.readByRecipient = true;
  if (typeof raw.attachmentSize === 'number') message.attachmentSize = raw.attachmentSize;
  return message;
}

/**
 * One's own message from the gateway: replaces the entry with its id, else the first `sending`
 * entry with the same author and content (keeping its local attachment fields), else is appended.
 */
export function mergeOwnMessage(list: readonly Message[], message: Message): Message[] {
  const sent: Message = { ...message, status: 'sent' };
  const byId = list.findIndex((m) => m.id === message.id);
  if (byId >= 0) return list.map((m, i) => (i === byId ? sent : m));
  const optimistic = list.findIndex((m) => m.status === 'sending' && m.authorId === message.authorId && m.content === message.content);
  if (optimistic >= 0) {
    const old = list[optimistic]!;
    const kept: Partial<Message> = {};
    for (const key of ['localAttachmentFile', 'localAttachmentFiles'] as const) if (old[key] !== undefined) (kept as Record<string, unknown>)[key] = old[key];
    return list.map((m, i) => (i === optimistic ? { ...sent, ...kept } : m));
  }
  return [...list, sent];
}

/** Appends unless a message with that id is already there. */
export function appendNew(list: readonly Message[], message: Message): Message[] {
  return list.some((m) => m.id === message.id) ? (list as Message[]) : [...list, message];
}

export function updateMessage(list: readonly Message[] | undefined, id: string, change: (m: Message) => Message): Message[] | undefined {
  if (!list || !list.some((m) => m.id === id)) return list as Message[] | undefined;
  return list.map((m) => (m.id === id ? change(m) : m));
}

export function deletedCopy(message: Message): Message {
  const copy: Message = { ...message, deleted: true, content: '' };
  delete copy.attachmentUrl;
  delete copy.attachmentPreviewUrl;
  return copy;
}

/** A reaction event applied to one message: a full list replaces, else the single action. */
export function applyReactionEvent(message: Message, event: { emoji: string; userId: string; action: string; reactions?: unknown }): Message {
  if (Array.isArray(event.reactions)) return { ...message, reactions: normaliseReactions(event.reactions) };
  const reactions = normaliseReactions(message.reactions);
  if (event.action === 'added') return { ...message, reactions: addReaction(reactions, event.emoji, event.userId) };
  if (event.action === 'removed') return { ...message, reactions: removeReaction(reactions, event.emoji, event.userId) };
  return message;
}

function hasAttachment(message: Message): boolean {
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
    preview: message.deleted ? '' : message.content,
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
