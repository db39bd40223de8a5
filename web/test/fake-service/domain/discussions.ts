// Discussions: the comment thread under one channel message. Comments belong to the channel (its
// members read and write them, edits and reactions go through the channel's commands) but live
// beside its history, not in it; the parent carries how many comments are left.

import { refuse, type Refusal } from './refusal';
import type { MessageRow, Store } from '../store';
import { messagesOf, messageId } from './conversations';

const MAX_LIMIT = 100;

/** The channel message a discussion may hang under: a live one that is not itself a comment. */
export function discussionParent(store: Store, channelId: string, parentId: string): MessageRow | Refusal {
  const parent = messagesOf(store, channelId).find((m) => m.id === parentId);
  return parent ? parent : refuse(404, 'message not found');
}

export function commentsOf(store: Store, parentId: string): MessageRow[] {
  let list = store.discussions.get(parentId);
  if (!list) store.discussions.set(parentId, (list = []));
  return list;
}

/** Counts the comments that are not deleted and writes the number on the parent. */
export function recountComments(store: Store, channelId: string, parentId: string): number {
  const count = commentsOf(store, parentId).filter((m) => !m.deleted).length;
  const parent = messagesOf(store, channelId).find((m) => m.id === parentId);
  if (parent) parent.discussionCommentCount = count;
  return count;
}

/** A page of the thread: the latest comments, or those before one. */
export function discussionPage(store: Store, parentId: string, query: { before: string | null; limit: number }): { page: MessageRow[]; hasMore: boolean } | Refusal {
  const list = commentsOf(store, parentId);
  const limit = Math.max(1, Math.min(MAX_LIMIT, query.limit || 50));
  let end = list.length;
  if (query.before) {
    end = list.findIndex((m) => m.id === query.before);
    if (end < 0) return refuse(404, 'message not found');
  }
  const start = Math.max(0, end - limit);
  return { page: list.slice(start, end), hasMore: start > 0 };
}

export interface CommentInput {
  content: string;
  replyToId?: string;
  clientMessageId?: string;
  attachment?: Pick<MessageRow, 'attachmentUrl' | 'attachmentName' | 'attachmentType' | 'attachmentSize' | 'attachmentPreviewUrl' | 'attachmentMeta'>;
}

/** A member's comment under a live parent; the parent's count follows. */
export function addComment(store: Store, user: { id: string; username: string }, parent: MessageRow, input: CommentInput): { row: MessageRow; commentCount: number } | Refusal {
  if (parent.deleted) return refuse(404, 'message not found');
  if (!input.content.trim() && !input.attachment?.attachmentUrl) return refuse(400, 'message is empty');
  if (input.content.length > 20_000) return refuse(400, 'message is too long');
  const row: MessageRow = {
    id: messageId(), channelId: parent.channelId, authorId: user.id, authorUsername: user.username, content: input.content,
    timestamp: new Date().toISOString(), reactions: [], discussionParentId: parent.id, ...(input.attachment ?? {}),
  };
  if (input.replyToId) row.replyToId = input.replyToId;
  if (input.clientMessageId) row.clientMessageId = input.clientMessageId;
  commentsOf(store, parent.id).push(row);
  return { row, commentCount: recountComments(store, parent.channelId, parent.id) };
}
