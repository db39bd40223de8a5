// The chat's commands on the gateway: reactions, edits and deletes, each change told to the channel.

import { deleteMessage, editMessage, react } from '../domain/conversations';
import { memberChannel } from '../domain/servers';
import { recountComments } from '../domain/discussions';
import type { GatewayHub } from '../gateway/hub';
import { text, type Json } from '../gateway/protocol';
import { isRefusal } from '../domain/refusal';
import { messageJson } from '../views';
import { orRefuse } from './refusal';

export function messageCommands(gateway: GatewayHub): void {
  // A refused change that the member's client already shows is told to the member's sessions, so
  // they can take it back; the command's own error alone is not read by clients. The event follows
  // the command's answer, as a consequence of it.
  const toldFailed = <T>(result: T, userId: string, failure: Json): T => {
    if (isRefusal(result)) {
      const error = result.error;
      queueMicrotask(() => gateway.publish(`user:${userId}`, 'message_action_failed', { ...failure, error }, { toUserIds: [userId] }));
    }
    return result;
  };

  for (const [command, add] of [['REACTION_ADD', true], ['REACTION_REMOVE', false]] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const channelId = text(payload.channel_id);
      orRefuse(memberChannel(store, userId, channelId));
      const emoji = text(payload.emoji);
      const messageId = text(payload.message_id);
      const reacted = toldFailed(react(store, userId, channelId, messageId, emoji, add), userId, { action: add ? 'added' : 'removed', channelId, messageId, emoji });
      const { row, changed } = orRefuse(reacted);
      if (!changed) return;
      gateway.publish(`channel:${row.channelId}`, 'reaction_update', {
        channelId: row.channelId, messageId: row.id, emoji, userId, action: add ? 'added' : 'removed',
        reactions: messageJson(row).reactions,
      } as Json);
    });
  }

  gateway.command('MESSAGE_UPDATE', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    const messageId = text(payload.message_id);
    const edited = editMessage(store, userId, channelId, messageId, text(payload.content), text(payload.expected_edited_at));
    // A lost update is also told to the author's other sessions, which may be showing the old text.
    if (isRefusal(edited) && edited.status === 409) {
      gateway.publish(`user:${userId}`, 'message_action_failed', { action: 'edited', channelId, messageId, error: edited.error }, { toUserIds: [userId] });
    }
    const row = orRefuse(edited);
    gateway.publish(`channel:${channelId}`, 'message_edited', { channelId, messageId: row.id, content: row.content, editedAt: row.editedAt });
  });

  gateway.command('MESSAGE_DELETE', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    const messageId = text(payload.message_id);
    const row = orRefuse(toldFailed(deleteMessage(store, userId, channelId, messageId), userId, { action: 'deleted', channelId, messageId }));
    // A comment's deletion also tells the parent's count that is left.
    const thread = row.discussionParentId ? { discussionParentId: row.discussionParentId, commentCount: recountComments(store, channelId, row.discussionParentId) } : {};
    gateway.publish(`channel:${channelId}`, 'message_deleted', { channelId, messageId: row.id, ...thread });
  });
}
