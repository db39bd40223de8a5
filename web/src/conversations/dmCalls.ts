// The REST calls behind a direct conversation: history pages, sending (a block is told apart from
// other refusals), edits, deletions, clearing, pins, search and "listened" marks.

import { defineCall, path, runCall } from '../core/api';
import { ServiceError } from '../core/http/errors';
import { errorBody, serverErrorKey, serverErrorText } from '../core/http/serverErrors';
import { translate } from '../core/http/translate';
import { messageOf, readMessagePage, type Message } from '../core/records/message';

export const DM_PAGE_SIZE = 100;
/** The error a send fails with when either member blocks the other. */
export const BLOCKED = 'BLOCKED';

export interface DmPage {
  messages: Message[];
  hasMore: boolean;
  nextBeforeId: string | null;
}

export interface DmPostArgs {
  userId: string;
  content: string;
  clientMessageId: string;
  replyToId?: string | null;
  attachment?: { url?: string; previewUrl?: string; name?: string; type?: string; size?: number; meta?: unknown };
}

const messages = (raw: unknown): Message[] => (Array.isArray(raw) ? raw.map(messageOf).filter((m): m is Message => m !== null) : []);

const pageCall = defineCall<{ userId: string; before: string | null; limit: number }, DmPage>({
  method: 'GET',
  path: (a) => path`/dm/${a.userId}`,
  query: (a) => ({ ...(a.before ? { before: a.before } : {}), limit: String(a.limit), _: String(Date.now()) }),
  cache: 'no-store',
  timeoutMs: 10_000,
  failure: { kind: 'error', fallback: 'apiErr.dmOpen' },
  answer: (json, a) => {
    const page = readMessagePage(json, a.limit);
    return { messages: messages(page.messages), hasMore: page.hasMore, nextBeforeId: page.nextBeforeId ?? null };
  },
});

const postCall = defineCall<DmPostArgs, Message>({
  method: 'POST',
  path: (a) => path`/dm/${a.userId}/messages`,
  timeoutMs: 30_000,
  body: (a) => (a.attachment?.url
    ? {
      content: a.content, attachmentUrl: a.attachment.url, attachmentPreviewUrl: a.attachment.previewUrl ?? '',
      attachmentName: a.attachment.name ?? '', attachmentType: a.attachment.type ?? '', attachmentSize: a.attachment.size ?? 0,
      attachmentMeta: a.attachment.meta ?? null, replyToId: a.replyToId ?? '', clientMessageId: a.clientMessageId,
    }
    : { content: a.content, attachmentMeta: null, replyToId: a.replyToId ?? '', clientMessageId: a.clientMessageId }),
  failure: {
    kind: 'custom',
    handle: async (response: Response) => {
      const body = await errorBody(response);
      const code = typeof body.error === 'string' ? body.error : undefined;
      if (response.status === 403) {
        if (serverErrorKey(body.error) === 'apiErr.blocked') throw new ServiceError(BLOCKED, 403, code);
        throw new ServiceError(translate('apiErr.noAccess'), 403, code);
      }
      throw new ServiceError(serverErrorText(body.error, 'apiErr.dmSend'), response.status, code);
    },
  },
  answer: (json) => {
    const message = messageOf(json);
    if (!message) throw new ServiceError(translate('apiErr.dmSend'), 200);
    return message;
  },
});

const editCall = defineCall<{ userId: string; messageId: string; content: string; expectedEditedAt: string | null }, Message | null>({
  method: 'PUT',
  path: (a) => path`/dm/${a.userId}/messages/${a.messageId}`,
  timeoutMs: 15_000,
  body: (a) => ({ content: a.content, expectedEditedAt: a.expectedEditedAt ?? '' }),
  failure: { kind: 'error', fallback: 'apiErr.dmEdit' },
  answer: (json) => messageOf(json),
});

const deleteCall = defineCall<{ userId: string; messageId: string }>({
  method: 'DELETE', path: (a) => path`/dm/${a.userId}/messages/${a.messageId}`, timeoutMs: 15_000,
  failure: { kind: 'error', fallback: 'apiErr.dmDelete' },
});

const clearCall = defineCall<{ userId: string; scope: 'me' | 'everyone' }>({
  method: 'DELETE', path: (a) => path`/dm/${a.userId}/messages`, query: (a): Record<string, string> => (a.scope === 'everyone' ? { scope: 'everyone' } : {}), timeoutMs: 15_000,
  failure: { kind: 'error', fallback: 'apiErr.dmDelete' },
});

const pinsCall = defineCall<{ userId: string }, Message[]>({
  method: 'GET', path: (a) => path`/dm/${a.userId}/messages/pins`, cache: 'no-store', timeoutMs: 10_000,
  failure: { kind: 'error', fallback: 'apiErr.dmOpen' }, answer: messages,
});

const searchCall = defineCall<{ userId: string; query: string }, Message[]>({
  method: 'GET', path: (a) => path`/dm/${a.userId}/messages/search`, query: (a) => ({ q: a.query }), timeoutMs: 10_000,
  failure: { kind: 'error', fallback: 'apiErr.dmSearch' }, answer: messages,
});

const listenedCall = defineCall<{ userId: string; messageId: string }>({
  method: 'POST', path: (a) => path`/dm/${a.userId}/messages/${a.messageId}/listened`, timeoutMs: 10_000,
  failure: { kind: 'error', fallback: 'apiErr.dmOpen' },
});

/** The other member's profile as the panel shows it; only the fields the service gave. */
export interface DmProfile {
  username?: string;
  nickname?: string;
  avatarUrl?: string;
  bio?: string;
  presenceStatus?: string;
  customStatus?: string;
  createdAt?: string;
}

const profileCall = defineCall<{ userId: string }, DmProfile>({
  method: 'GET', path: (a) => path`/users/${a.userId}/profile`, cache: 'no-store', timeoutMs: 10_000,
  failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  answer: (json) => {
    const out: DmProfile = {};
    if (json && typeof json === 'object') {
      const raw = json as Record<string, unknown>;
      for (const key of ['username', 'nickname', 'avatarUrl', 'bio', 'presenceStatus', 'customStatus', 'createdAt'] as const) {
        if (typeof raw[key] === 'string') out[key] = raw[key] as string;
      }
    }
    return out;
  },
});

export interface DmCalls {
  page(args: { userId: string; before: string | null; limit: number }): Promise<DmPage>;
  post(args: DmPostArgs): Promise<Message>;
  edit(args: { userId: string; messageId: string; content: string; expectedEditedAt: string | null }): Promise<Message | null>;
  remove(args: { userId: string; messageId: string }): Promise<void>;
  clear(args: { userId: string; scope: 'me' | 'everyone' }): Promise<void>;
  pins(args: { userId: string }): Promise<Message[]>;
  /** The service's search; a newer query aborts the older one through `signal`. */
  search(args: { userId: string; query: string }, signal?: AbortSignal): Promise<Message[]>;
  listened(args: { userId: string; messageId: string }): Promise<void>;
  profile?(args: { userId: string }): Promise<DmProfile>;
}

export const dmCalls: DmCalls = {
  page: (args) => runCall(pageCall, args),
  post: (args) => runCall(postCall, args),
  edit: (args) => runCall(editCall, args),
  remove: (args) => runCall(deleteCall, args),
  clear: (args) => runCall(clearCall, args),
  pins: (args) => runCall(pinsCall, args),
  search: (args, signal) => runCall(searchCall, args, signal ? { signal } : {}),
  listened: (args) => runCall(listenedCall, args),
  profile: (args) => runCall(profileCall, args),
};
