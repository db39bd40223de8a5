// The signals of the gateway: focus and the short-lived "is typing" kind, in channels and direct
// conversations. Nothing of them is kept or replayed.

import { memberChannel } from '../domain/servers';
import { GatewayCommandError, type GatewayHub } from '../gateway/hub';
import { text } from '../gateway/protocol';
import { orRefuse } from './refusal';

const ACTIVITIES = new Set(['photo', 'video', 'document', 'sticker']);

export function signalCommands(gateway: GatewayHub): void {
  gateway.command('FOCUS_DM', ({ session, payload }) => {
    session.focusedDmUserId = text(payload.channel_id);
  });

  for (const [command, type] of [['TYPING_START', 'typing'], ['RECORDING_START', 'recording'], ['ACTIVITY_START', 'activity']] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const { channel } = orRefuse(memberChannel(store, userId, text(payload.channel_id)));
      const activity = text(payload.activity);
      if (type === 'activity' && !ACTIVITIES.has(activity)) throw new GatewayCommandError('invalid request');
      const data: Record<string, unknown> = { channel_id: channel.id, username: store.users.get(userId)?.username ?? '' };
      if (type === 'activity') data.activity = activity;
      gateway.publish(`channel:${channel.id}`, type, data, { exceptUserIds: [userId], ephemeral: true });
    });
  }

  for (const [command, type] of [['DM_TYPING_START', 'dm_typing'], ['DM_RECORDING_START', 'dm_recording'], ['DM_ACTIVITY_START', 'dm_activity']] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const other = text(payload.channel_id);
      if (!other || other === userId || !store.users.has(other)) throw new GatewayCommandError('user not found');
      const data: Record<string, unknown> = { userId };
      if (type === 'dm_activity') data.activity = text(payload.activity);
      gateway.publish(`user:${other}`, type, data, { toUserIds: [other], ephemeral: true });
    });
  }
}
