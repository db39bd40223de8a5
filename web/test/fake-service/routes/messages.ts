// Channel messages over HTTP: history paged both ways and around a message, and sending, which
// the gateway tells the channel as the service does. Editing, deleting and reactions are commands.

import { historyPage, messageId, postMessage } from '../domain/conversations';
import { mentionedMembers } from '../domain/notifications';
import { memberChannel } from '../domain/servers';
import { pollOf, taskListOf } from '../domain/structured';
import { answerRefusal, bodyOf, isRefusal, json, fail, type Router } from '../router';
import type { MessageRow } from '../store';
import { messageJson } from '../views';

export function messageRoutes(router: Router): void {
  router.signedIn('GET', '/channels/:id/messages', (r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (isRefusal(access)) return answerRefusal(access);
    const found = historyPage(r.store, channelId, {
      limit: Number(r.query.get('limit')), before: r.query.get('before'), after: r.query.get('after'), around: r.query.get('around'),
    });
    if (isRefusal(found)) return answerRefusal(found);
    const { page, hasMore, hasNewer } = found;
    return json(200, { messages: page.map(messageJson), has_more: hasMore, next_before_id: page[0]?.id ?? null, has_newer: hasNewer });
  });

  router.signedIn('POST', '/channels/:id/messages', (r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (isRefusal(access)) return answerRefusal(access);
    const body = bodyOf(r);
    const content = typeof body.content === 'string' ? body.content : '';
    const attachmentUrl = typeof body.attachmentUrl === 'string' ? body.attachmentUrl : '';
    if (!content.trim() && !attachmentUrl) return fail(400, 'message is empty');
    // Polls and task lists may carry pictures as data addresses, up to what their composers allow.
    if (content.length > (isStructured(content) ? 60_000 : 20_000)) return fail(400, 'message is too long');
    const row: MessageRow = {
      id: messageId(), channelId, authorId: user.id, authorUsername: user.username, content,
      timestamp: new Date().toISOString(), reactions: [],
    };
    if (typeof body.replyToId === 'string' && body.replyToId) row.replyToId = body.replyToId;
    if (typeof body.clientMessageId === 'string' && body.clientMessageId) row.clientMessageId = body.clientMessageId;
    if (attachmentUrl) {
      row.attachmentUrl = attachmentUrl;
      row.attachmentName = typeof body.attachmentName === 'string' ? body.attachmentName : '';
      row.attachmentType = typeof body.attachmentType === 'string' ? body.attachmentType : '';
      row.attachmentSize = typeof body.attachmentSize === 'number' ? body.attachmentSize : 0;
      if (typeof body.attachmentPreviewUrl === 'string' && body.attachmentPreviewUrl) row.attachmentPreviewUrl = body.attachmentPreviewUrl;
      if (body.attachmentMeta && typeof body.attachmentMeta === 'object') row.attachmentMeta = body.attachmentMeta as Record<string, unknown>;
    }
    postMessage(r.store, row);
    r.gateway.publish(`channel:${channelId}`, 'message', { message: messageJson(row) } as never);
    for (const id of mentionedMembers(r.store, access.server, user.id, content)) {
      r.gateway.publish(`user:${id}`, 'mention', {
        mentionedBy: user.username, channelId, serverId: access.server.id, serverName: access.server.name,
        preview: content.slice(0, 200), messageId: row.id,
      } as never, { toUserIds: [id] });
    }
    return json(200, messageJson(row));
  });
}

const isStructured = (content: string): boolean => pollOf(content) !== null || taskListOf(content) !== null;
