// Discussions over HTTP: reading a message's thread and commenting on it. A comment is told to the
// channel with the parent's new count, to the parent's author as a notification of its own, and to
// the members it names as a mention that leads into the thread.

import { addComment, discussionPage, discussionParent, type CommentInput } from '../domain/discussions';
import { mentionedMembers } from '../domain/notifications';
import { memberChannel } from '../domain/servers';
import { answerRefusal, bodyOf, isRefusal, json, type Router } from '../router';
import { messageJson } from '../views';

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

export function discussionRoutes(router: Router): void {
  router.signedIn('GET', '/channels/:id/messages/:messageId/discussion', (r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (isRefusal(access)) return answerRefusal(access);
    const parent = discussionParent(r.store, channelId, r.params.messageId!);
    if (isRefusal(parent)) return answerRefusal(parent);
    const found = discussionPage(r.store, parent.id, { before: r.query.get('before'), limit: Number(r.query.get('limit')) });
    if (isRefusal(found)) return answerRefusal(found);
    return json(200, { parent: messageJson(parent), messages: found.page.map(messageJson), has_more: found.hasMore });
  });

  router.signedIn('POST', '/channels/:id/messages/:messageId/discussion', (r, user) => {
    const channelId = r.params.id!;
    const access = memberChannel(r.store, user.id, channelId);
    if (isRefusal(access)) return answerRefusal(access);
    const parent = discussionParent(r.store, channelId, r.params.messageId!);
    if (isRefusal(parent)) return answerRefusal(parent);
    const body = bodyOf(r);
    const input: CommentInput = { content: textOf(body.content), replyToId: textOf(body.replyToId), clientMessageId: textOf(body.clientMessageId) };
    const attachmentUrl = textOf(body.attachmentUrl);
    if (attachmentUrl) {
      input.attachment = {
        attachmentUrl, attachmentName: textOf(body.attachmentName), attachmentType: textOf(body.attachmentType),
        attachmentSize: typeof body.attachmentSize === 'number' ? body.attachmentSize : 0,
      };
      if (textOf(body.attachmentPreviewUrl)) input.attachment.attachmentPreviewUrl = textOf(body.attachmentPreviewUrl);
      if (body.attachmentMeta && typeof body.attachmentMeta === 'object') input.attachment.attachmentMeta = body.attachmentMeta as Record<string, unknown>;
    }
    const added = addComment(r.store, user, parent, input);
    if (isRefusal(added)) return answerRefusal(added);
    const { row, commentCount } = added;
    const message = messageJson(row);
    r.gateway.publish(`channel:${channelId}`, 'discussion_comment_added', { channelId, parentMessageId: parent.id, commentCount, message } as never);
    const preview = input.content.slice(0, 200);
    if (parent.authorId !== user.id) {
      r.gateway.publish(`user:${parent.authorId}`, 'discussion_comment_notification', {
        channelId, parentMessageId: parent.id, serverId: access.server.id, serverName: access.server.name,
        commentedBy: user.username, preview, messageId: row.id,
      } as never, { toUserIds: [parent.authorId] });
    }
    for (const id of mentionedMembers(r.store, access.server, user.id, input.content)) {
      r.gateway.publish(`user:${id}`, 'mention', {
        mentionedBy: user.username, channelId, serverId: access.server.id, serverName: access.server.name,
        preview, messageId: row.id, parentMessageId: parent.id,
      } as never, { toUserIds: [id] });
    }
    return json(200, { message, commentCount });
  });
}
