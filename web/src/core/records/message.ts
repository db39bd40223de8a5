import { isObject, list, optStr, str } from './fields';

export interface AttachmentMeta {
  kind?: string;
  width?: number;
  height?: number;
  durationMs?: number;
  previewVideoUrl?: string;
  stickerFormat?: 'static' | 'animated' | 'video';
  stickerEmoji?: string;
  stickerPackTitle?: string;
}

export interface Attachment {
  url?: string;
  previewUrl?: string;
  name?: string;
  type?: string;
  size?: number;
  meta?: AttachmentMeta;
}

export interface Reaction {
  emoji: string;
  count: number;
  userIds: string[];
}

export type MessageStatus = 'sending' | 'sent' | 'failed';
export type UploadStage = 'preparing' | 'uploading' | 'processing';

export interface Message {
  id: string;
  channelId?: string;
  dmChannelId?: string;
  authorId: string;
  authorUsername: string;
  content: string;
  timestamp: string;
  editedAt?: string;
  deleted?: boolean;
  replyToId?: string;
  replyTo?: { id: string; authorUsername: string; content: string };
  attachmentUrl?: string;
  attachmentPreviewUrl?: string;
  attachmentName?: string;
  attachmentType?: string;
  attachmentSize?: number;
  attachmentMeta?: AttachmentMeta;
  attachments?: Attachment[];
  reactions: Reaction[];
  pinned?: boolean;
  pinnedBy?: string;
  readByRecipient?: boolean;
  voiceListenedAt?: string;
  /** How many comments the message's discussion holds (the service's `commentCount` reads as it too). */
  discussionCommentCount?: number;
  /** A discussion comment: the channel message it was written under. */
  discussionParentId?: string;
  clientMessageId?: string;
  // Local only: never sent, never read from the service.
  status?: MessageStatus;
  localAttachmentFile?: File;
  localAttachmentFiles?: File[];
  localUploadProgress?: number;
  localUploadStage?: UploadStage;
  localUploadLoaded?: number;
  localUploadTotal?: number;
  localUploadQuality?: string;
}

export interface MessagePage<T = unknown> {
  messages: T[];
  hasMore: boolean;
  nextBeforeId?: string;
}

const ATTACHMENT_FIELDS = ['attachmentUrl', 'attachmentPreviewUrl', 'attachmentName', 'attachmentType'] as const;
const OPTIONAL_TEXT: ReadonlyArray<keyof Message> = ['channelId', 'dmChannelId', 'editedAt', 'replyToId', 'clientMessageId', 'pinnedBy', 'voiceListenedAt', 'discussionParentId', ...ATTACHMENT_FIELDS];

/** A message record as the service sends it (REST answer or gateway event), or null without an id. */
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
  for (const key of OPTIONAL_TEXT) {
    const value = optStr(raw[key]);
    if (value !== undefined && value !== '') (message as unknown as Record<string, unknown>)[key] = value;
  }
  if (raw.deleted === true) message.deleted = true;
  if (raw.readByRecipient === true) message.readByRecipient = true;
  if (typeof raw.attachmentSize === 'number') message.attachmentSize = raw.attachmentSize;
  const comments = finite(raw.discussionCommentCount) ?? finite(raw.commentCount);
  if (comments !== undefined && comments >= 0) message.discussionCommentCount = comments;
  const meta = attachmentMetaOf(raw.attachmentMeta);
  if (meta) message.attachmentMeta = meta;
  const attachments = list(raw.attachments).map(attachmentOf).filter((a): a is Attachment => a !== null);
  if (attachments.length > 0) message.attachments = attachments;
  return message;
}

const STICKER_FORMATS = new Set(['static', 'animated', 'video']);
const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/** The measurements and sticker facts of an attachment; fields of the wrong type are left out. */
export function attachmentMetaOf(raw: unknown): AttachmentMeta | undefined {
  if (!isObject(raw)) return undefined;
  const meta: AttachmentMeta = {};
  const text = (key: 'kind' | 'previewVideoUrl' | 'stickerEmoji' | 'stickerPackTitle') => {
    const value = optStr(raw[key]);
    if (value) meta[key] = value;
  };
  const number = (key: 'width' | 'height' | 'durationMs') => {
    const value = finite(raw[key]);
    if (value !== undefined) meta[key] = value;
  };
  text('kind');
  number('width');
  number('height');
  number('durationMs');
  text('previewVideoUrl');
  if (typeof raw.stickerFormat === 'string' && STICKER_FORMATS.has(raw.stickerFormat)) meta.stickerFormat = raw.stickerFormat as AttachmentMeta['stickerFormat'];
  text('stickerEmoji');
  text('stickerPackTitle');
  return Object.keys(meta).length > 0 ? meta : undefined;
}

/** One entry of a message's `attachments` list; an entry without an address is dropped. */
function attachmentOf(raw: unknown): Attachment | null {
  if (!isObject(raw) || typeof raw.url !== 'string' || raw.url === '') return null;
  const attachment: Attachment = { url: raw.url };
  if (typeof raw.previewUrl === 'string' && raw.previewUrl) attachment.previewUrl = raw.previewUrl;
  if (typeof raw.name === 'string') attachment.name = raw.name;
  if (typeof raw.type === 'string') attachment.type = raw.type;
  const size = finite(raw.size);
  if (size !== undefined) attachment.size = size;
  const meta = attachmentMetaOf(raw.meta);
  if (meta) attachment.meta = meta;
  return attachment;
}

/** A deleted message as it stays in the list: no text, no attachment to open. */
export function deletedCopy(message: Message): Message {
  const copy: Message = { ...message, deleted: true, content: '' };
  delete copy.attachmentUrl;
  delete copy.attachmentPreviewUrl;
  delete copy.attachments;
  return copy;
}

/**
 * Cleans a reactions list as it arrives: user ids from `userIds` (or the older `user_ids`),
 * a count that is sent but unusable replaced by the number of ids, and no empty entries.
 */
export function normaliseReactions(raw: unknown): Reaction[] {
  const reactions: Reaction[] = [];
  for (const entry of list(raw)) {
    if (!isObject(entry)) continue;
    const ids = Array.isArray(entry.userIds) ? entry.userIds : list(entry.user_ids);
    const userIds = ids.filter((id): id is string => typeof id === 'string' && id !== '');
    const sent = entry.count;
    const count = typeof sent === 'number' && Number.isFinite(sent) && sent > 0 ? sent : userIds.length;
    const emoji = str(entry.emoji);
    if (emoji === '' || count === 0) continue;
    reactions.push({ emoji, count, userIds });
  }
  return reactions;
}

/** The user's own reaction added locally; a second add by the same user changes nothing. */
export function addReaction(reactions: readonly Reaction[], emoji: string, userId: string): Reaction[] {
  const existing = reactions.find((r) => r.emoji === emoji);
  if (!existing) return [...reactions, { emoji, count: 1, userIds: [userId] }];
  if (existing.userIds.includes(userId)) return [...reactions];
  return reactions.map((r) => (r === existing ? { ...r, count: r.count + 1, userIds: [...r.userIds, userId] } : r));
}

/** A reaction removed locally; the entry goes at zero, and a user who had not reacted changes nothing. */
export function removeReaction(reactions: readonly Reaction[], emoji: string, userId: string): Reaction[] {
  const existing = reactions.find((r) => r.emoji === emoji);
  if (!existing || !existing.userIds.includes(userId)) return [...reactions];
  const count = existing.count - 1;
  if (count <= 0) return reactions.filter((r) => r !== existing);
  return reactions.map((r) =>
    r === existing ? { ...r, count, userIds: r.userIds.filter((id) => id !== userId) } : r,
  );
}

/** A reaction event applied to one message: a full list replaces, else the single action. */
export function applyReactionEvent(message: Message, event: { emoji: string; userId: string; action: string; reactions?: unknown }): Message {
  if (Array.isArray(event.reactions)) return { ...message, reactions: normaliseReactions(event.reactions) };
  const reactions = normaliseReactions(message.reactions);
  if (event.action === 'added') return { ...message, reactions: addReaction(reactions, event.emoji, event.userId) };
  if (event.action === 'removed') return { ...message, reactions: removeReaction(reactions, event.emoji, event.userId) };
  return message;
}

/**
 * A page of history in either of the service's forms: a bare list (more exists when the list
 * is full) or {`messages`, `has_more`, `next_before_id`}.
 */
export function readMessagePage(raw: unknown, limit: number): MessagePage {
  if (Array.isArray(raw)) {
    const first = raw[0];
    const page: MessagePage = { messages: raw, hasMore: raw.length === limit && limit > 0 };
    if (isObject(first) && typeof first.id === 'string') page.nextBeforeId = first.id;
    return page;
  }
  if (!isObject(raw)) return { messages: [], hasMore: false };
  const page: MessagePage = { messages: list(raw.messages), hasMore: raw.has_more === true };
  if (typeof raw.next_before_id === 'string') page.nextBeforeId = raw.next_before_id;
  return page;
}
