// A direct conversation's commands on the gateway: reactions and pins, each told to both members;
// a refused one is told back to the member's sessions as `dm_action_failed` so they can undo it.

import { react } from '../domain/conversations';
import { dmKey, findDm, pinDm } from '../domain/directMessages';
import { isRefusal } from '../domain/refusal';
import type { GatewayHub } from '../gateway/hub';
import { text, type Json } from '../gateway/protocol';
import { messageJson } from '../views';
import { orRefuse } from './refusal';

export function directMessageCommands(gateway: GatewayHub): void {
  const tellBoth = (a: string, b: string, type: string, data: Json) => {
    for (const id of new Set([a, b])) gateway.publish(`user:${id}`, type, { ...(data as object), participants: [a, b] } as Json, { toUserIds: [id] });
  };
  const toldFailed = <T>(result: T, userId: string, otherId: string, failure: Json): T => {
    if (isRefusal(result)) gateway.publish(`user:${userId}`, 'dm_action_failed', { ...(failure as object), error: result.error, participants: [userId, otherId] } as Json, { toUserIds: [userId] });
    return result;
  };

  for (const [command, add] of [['DM_REACTION_ADD', true], ['DM_REACTION_REMOVE', false]] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const otherId = text(payload.channel_id);
      const messageId = text(payload.message_id);
      const emoji = text(payload.emoji);
      const failure = { action: add ? 'added' : 'removed', messageId, emoji };
      orRefuse(toldFailed(findDm(store, userId, otherId, messageId), userId, otherId, failure));
      const { row, changed } = orRefuse(toldFailed(react(store, userId, dmKey(userId, otherId), messageId, emoji, add), userId, otherId, failure));
      if (!changed) return;
      tellBoth(userId, otherId, 'dm_reaction_update', { messageId: row.id, emoji, userId, action: add ? 'added' : 'removed', reactions: messageJson(row).reactions } as Json);
    });
  }

  for (const [command, pin] of [['DM_MESSAGE_PIN', true], ['DM_MESSAGE_UNPIN', false]] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const otherId = text(payload.channel_id);
      const messageId = text(payload.message_id);
      const row = orRefuse(toldFailed(pinDm(store, userId, otherId, messageId, pin), userId, otherId, { action: pin ? 'pinned' : 'unpinned', messageId }));
      tellBoth(userId, otherId, pin ? 'dm_message_pinned' : 'dm_message_unpinned', { messageId: row.id, pinnedBy: pin ? userId : '' });
    });
  }
}
