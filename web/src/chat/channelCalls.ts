// The REST calls behind a channel's messages: history pages, sending and read marks.

import { defineCall, path, runCall } from '../core/api';
import { ServiceError } from '../core/http/errors';
import { translate } from '../core/http/translate';
import { messageOf, readMessagePage, type Message } from '../core/records/message';

export const PAGE_SIZE = 100;

export interface ChannelPage {
  messages: Message[];
  hasMore: boolean;
  nextBeforeId: string | null;
  isPreview: boolean;
}

export interface PageArgs {
  channelId: string;
  before?: string | null;
  limit: number;
  previewServerId?: string | null;
}

export interface PostArgs {
  channelId: string;
  content: string;
  clientMessageId: string;
  replyToId?: string | null;
  attachment?: { url?: string; previewUrl?: string; name?: string; type?: string; size?: number; meta?: unknown };
}

const pageCall = defineCall<PageArgs, ChannelPage>({
  method: 'GET',
  path: (a) => (a.previewServerId ? path`/servers/${a.previewServerId}/channels/${a.channelId}/preview-messages` : path`/channels/${a.channelId}/messages`),
  query: (a) => ({ ...(a.before ? { before: a.before } : {}), ...(a.limit > 0 ? { limit: String(a.limit) } : {}) }),
  cache: 'no-store',
  timeoutMs: 20_000,
  failure: { kind: 'status', key: 'wsErr.loadMessages' },
  answer: (json, a) => {
    const page = readMessagePage(json, a.limit);
    return {
      messages: page.messages.map(messageOf).filter((m): m is Message => m !== null),
      hasMore: page.hasMore,
      nextBeforeId: page.nextBeforeId ?? null,
      isPreview: Boolean(a.previewServerId),
    };
  },
});

const postCall = defineCall<PostArgs, Message>({
  method: 'POST',
  path: (a) => path`/channels/${a.channelId}/messages`,
  timeoutMs: 30_000,
  body: (a) => ({
    content: a.content,
    attachmentUrl: a.attachment?.url ?? '',
    attachmentPreviewUrl: a.attachment?.previewUrl ?? '',
    attachmentName: a.attachment?.name ?? '',
    attachmentType: a.attachment?.type ?? '',
    attachmentSize: a.attachment?.size ?? 0,
    attachmentMeta: a.attachment?.meta ?? null,
    clientMessageId: a.clientMessageId,
    replyToId: a.replyToId ?? '',
  }),
  failure: { kind: 'error', fallback: 'appLayout.sendFail' },
  answer: (json) => {
    const message = messageOf(json);
    // An answer without a message record cannot replace the entry: it counts as a failed send.
    if (!message) throw new ServiceError(translate('appLayout.sendFail'), 200);
    return message;
  },
});

const readCall = defineCall<{ channelId: string }>({
  method: 'POST', path: (a) => path`/channels/${a.channelId}/read`, timeoutMs: 10_000, attempts: 2,
  failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
});

export interface ChannelCalls {
  page(args: PageArgs): Promise<ChannelPage>;
  post(args: PostArgs): Promise<Message>;
  markRead(args: { channelId: string }): Promise<void>;
}

export const channelCalls: ChannelCalls = {
  page: (args) => runCall(pageCall, args),
  post: (args) => runCall(postCall, args),
  markRead: (args) => runCall(readCall, args),
};
