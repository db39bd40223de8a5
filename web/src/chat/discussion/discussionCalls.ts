// The REST calls of a message's discussion: reading the thread and posting a comment.

import { defineCall, path, runCall } from '../../core/api';
import { ServiceError } from '../../core/http/errors';
import { translate } from '../../core/http/translate';
import { isObject, list } from '../../core/records/fields';
import { messageOf, type Message } from '../../core/records/message';
import type { PostArgs } from '../channelCalls';

export interface DiscussionThread {
  parent: Message | null;
  messages: Message[];
}

export interface CommentArgs extends PostArgs {
  parentId: string;
}

const fetchCall = defineCall<{ channelId: string; parentId: string; before?: string | null; limit?: number }, DiscussionThread>({
  method: 'GET',
  path: (a) => path`/channels/${a.channelId}/messages/${a.parentId}/discussion`,
  query: (a) => ({ ...(a.before ? { before: a.before } : {}), ...(a.limit && a.limit > 0 ? { limit: String(a.limit) } : {}) }),
  cache: 'no-store',
  timeoutMs: 20_000,
  failure: { kind: 'error', fallback: 'apiErr.discussionFetch' },
  answer: (json) => {
    const body = isObject(json) ? json : {};
    return {
      parent: messageOf(body.parent),
      messages: list(body.messages).map(messageOf).filter((m): m is Message => m !== null),
    };
  },
});

const commentCall = defineCall<CommentArgs, { message: Message; commentCount: number | null }>({
  method: 'POST',
  path: (a) => path`/channels/${a.channelId}/messages/${a.parentId}/discussion`,
  timeoutMs: 30_000,
  body: (a) => ({
    content: a.content,
    replyToId: a.replyToId ?? '',
    attachmentUrl: a.attachment?.url ?? '',
    attachmentPreviewUrl: a.attachment?.previewUrl ?? '',
    attachmentName: a.attachment?.name ?? '',
    attachmentType: a.attachment?.type ?? '',
    attachmentSize: a.attachment?.size ?? 0,
    ...(a.attachment?.meta ? { attachmentMeta: a.attachment.meta } : {}),
    clientMessageId: a.clientMessageId,
  }),
  failure: { kind: 'error', fallback: 'apiErr.discussionSend' },
  answer: (json) => {
    const body = isObject(json) ? json : {};
    const message = messageOf(body.message);
    // Without the comment's record the optimistic entry cannot be replaced: a failed send.
    if (!message) throw new ServiceError(translate('apiErr.discussionSend'), 200);
    const count = body.commentCount;
    return { message, commentCount: typeof count === 'number' && Number.isFinite(count) ? count : null };
  },
});

export interface DiscussionCalls {
  fetch(args: { channelId: string; parentId: string }): Promise<DiscussionThread>;
  comment(args: CommentArgs): Promise<{ message: Message; commentCount: number | null }>;
}

export const discussionCalls: DiscussionCalls = {
  fetch: (args) => runCall(fetchCall, args),
  comment: (args) => runCall(commentCall, args),
};
