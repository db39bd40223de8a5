// Direct conversations over HTTP: the conversation list, history pages, sending (refused while a
// block stands), editing, deleting, clearing, pins, search and "listened" marks. Every change is
// told to both members' sessions, as the service does.

import {
  clearDm, conversationsOf, deleteDm, dmHistory, dmKey, dmMessageView, dmPins, editDm, findDm, postDm, readDm, searchDm,
} from '../domain/directMessages';
import { answerRefusal, bodyOf, isRefusal, json, type ApiRequest, type Router } from '../router';
import type { MessageRow, Store } from '../store';
import { messageJson, publicUserJson } from '../views';

const str = (v: unknown) => (typeof v === 'string' ? v : '');

function viewJson(store: Store, row: MessageRow): Record<string, unknown> {
  return messageJson(dmMessageView(store, row));
}

/** Publishes a conversation event to both members, with the pair of ids clients read it by. */
function tellBoth(r: Pick<ApiRequest, 'gateway'>, a: string, b: string, type: string, data: Record<string, unknown>): void {
  const participants = [a, b];
  for (const id of new Set(participants)) r.gateway.publish(`user:${id}`, type, { ...data, participants } as never, { toUserIds: [id] });
}

export function dmRoutes(router: Router): void {
  router.signedIn('GET', '/dm/conversations', (r, user) => {
    const limit = Math.max(1, Math.min(100, Number(r.query.get('limit')) || 100));
    const all = conversationsOf(r.store, user.id);
    const before = r.query.get('before');
    const start = before ? all.findIndex((c) => c.lastMessageId === before) + 1 : 0;
    const page = all.slice(start, start + limit);
    const more = start + limit < all.length;
    return json(200, { conversations: page, has_more: more, next_before: more ? page[page.length - 1]?.lastMessageId ?? null : null });
  });

  router.signedIn('POST', '/dm/:userId/read', (r, user) => {
    const otherId = r.params.userId!;
    if (!r.store.users.has(otherId) || otherId === user.id) return json(200, { ok: true });
    const messageId = bodyOf(r).messageId;
    const readAt = readDm(r.store, user.id, otherId, typeof messageId === 'string' ? messageId : undefined);
    // The other member learns how far it was read; the reader's other sessions clear their counts.
    tellBoth(r, user.id, otherId, 'dm_read', { readerUserId: user.id, readAt });
    r.gateway.publish(`user:${user.id}`, 'dm_read_self', { otherUserId: otherId } as never, { toUserIds: [user.id] });
    return json(200, { ok: true });
  });

  router.signedIn('GET', '/dm/:userId', (r, user) => {
    const otherId = r.params.userId!;
    const found = dmHistory(r.store, user.id, otherId, { limit: Number(r.query.get('limit')) || 50, before: r.query.get('before') });
    if (isRefusal(found)) return answerRefusal(found);
    const other = r.store.users.get(otherId)!;
    return json(200, {
      channel: { id: dmKey(user.id, otherId), otherUser: publicUserJson(other) },
      messages: found.page.map((m) => viewJson(r.store, m)),
      has_more: found.hasMore,
      next_before_id: found.hasMore ? found.page[0]?.id ?? null : null,
    });
  });

  router.signedIn('GET', '/dm/:userId/messages/search', (r, user) =>
    json(200, searchDm(r.store, user.id, r.params.userId!, r.query.get('q') ?? '').map((m) => viewJson(r.store, m))));

  router.signedIn('GET', '/dm/:userId/messages/pins', (r, user) =>
    json(200, dmPins(r.store, user.id, r.params.userId!).map((m) => viewJson(r.store, m))));

  router.signedIn('POST', '/dm/:userId/messages', (r, user) => {
    const otherId = r.params.userId!;
    const body = bodyOf(r);
    const fields: Parameters<typeof postDm>[3] = { content: str(body.content) };
    if (str(body.replyToId)) fields.replyToId = str(body.replyToId);
    if (str(body.clientMessageId)) fields.clientMessageId = str(body.clientMessageId);
    if (str(body.attachmentUrl)) {
      fields.attachmentUrl = str(body.attachmentUrl);
      fields.attachmentName = str(body.attachmentName);
      fields.attachmentType = str(body.attachmentType);
      fields.attachmentSize = typeof body.attachmentSize === 'number' ? body.attachmentSize : 0;
      if (str(body.attachmentPreviewUrl)) fields.attachmentPreviewUrl = str(body.attachmentPreviewUrl);
      if (body.attachmentMeta && typeof body.attachmentMeta === 'object') fields.attachmentMeta = body.attachmentMeta as Record<string, unknown>;
    }
    const row = postDm(r.store, user.id, otherId, fields);
    if (isRefusal(row)) return answerRefusal(row);
    if (row.replyToId) {
      const quoted = findDm(r.store, user.id, otherId, row.replyToId);
      if (!isRefusal(quoted)) Object.assign(row, { replyTo: { id: quoted.id, authorUsername: quoted.authorUsername, content: quoted.content } });
    }
    tellBoth(r, user.id, otherId, 'dm_message', { payload: messageJson(row) });
    return json(200, messageJson(row));
  });

  router.signedIn('PUT', '/dm/:userId/messages/:messageId', (r, user) => {
    const otherId = r.params.userId!;
    const body = bodyOf(r);
    const row = editDm(r.store, user.id, otherId, r.params.messageId!, str(body.content), str(body.expectedEditedAt));
    if (isRefusal(row)) return answerRefusal(row);
    tellBoth(r, user.id, otherId, 'dm_message_edited', { payload: viewJson(r.store, row) });
    return json(200, viewJson(r.store, row));
  });

  router.signedIn('DELETE', '/dm/:userId/messages/:messageId', (r, user) => {
    const otherId = r.params.userId!;
    const row = deleteDm(r.store, user.id, otherId, r.params.messageId!);
    if (isRefusal(row)) return answerRefusal(row);
    tellBoth(r, user.id, otherId, 'dm_message_deleted', { messageId: row.id });
    return json(200, { ok: true });
  });

  router.signedIn('DELETE', '/dm/:userId/messages', (r, user) => {
    const otherId = r.params.userId!;
    const everyone = r.query.get('scope') === 'everyone';
    const refused = clearDm(r.store, user.id, otherId, everyone);
    if (refused) return answerRefusal(refused);
    if (everyone) tellBoth(r, user.id, otherId, 'dm_conversation_cleared', {});
    return json(200, { ok: true });
  });

  router.signedIn('POST', '/dm/:userId/messages/:messageId/listened', (r, user) => {
    const otherId = r.params.userId!;
    const row = findDm(r.store, user.id, otherId, r.params.messageId!);
    if (isRefusal(row)) return answerRefusal(row);
    const at = new Date().toISOString();
    tellBoth(r, user.id, otherId, 'dm_message_listened', { messageId: row.id, voiceListenedAt: at, listenerId: user.id });
    return json(200, { ok: true });
  });
}
