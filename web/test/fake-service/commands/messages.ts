// The chat's commands on the gateway: reactions, edits and deletes, each change told to the channel.

import { deleteMessage, editMessage, react } from '../domain/conversations';
import { memberChannel } from '../domain/servers';
import type { GatewayHub } from '../gateway/hub';
import { text, type Json } from '../gateway/protocol';
import { isRefusal } from '../domain/refusal';
import { messageJson } from '../views';
import { orRefuse } from './refusal';

export function messageCommands(gateway: GatewayHub): void {
  for (const [command, add] of [['REACTION_ADD', true], ['REACTION_REMOVE', false]] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const channelId = text(payload.channel_id);
      orRefuse(memberChannel(store, userId, channelId));
      const emoji = text(payload.emoji);
      const { row, changed } = orRefuse(react(store, userId, channelId, text(payload.message_id), emoji, add));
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
    const row = orRefuse(deleteMessage(store, userId, channelId, text(payload.message_id)));
    gateway.publish(`channel:${channelId}`, 'message_deleted', { channelId, messageId: row.id });
  });
}
