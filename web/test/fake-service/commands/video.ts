// Video in calls: camera and screen announcements (which label the tracks the media server
// receives), the others told of a screen share, a viewer's quality wish choosing the simulcast
// layer forwarded to them, the sharer told which layers are in use, and the members' quality
// reports kept on the store.

import { mediaFor, membersOf, sendInCall, type Realtime } from '../domain/rooms';
import { GatewayCommandError, type GatewayHub } from '../gateway/hub';
import { text } from '../gateway/protocol';
import type { MediaRoom } from '../media/mediaServer';
import type { Store } from '../store';

/** A receive quality or subscription level → the layer that serves it. */
export function layerFor(wish: string): string | null {
  switch (wish) {
    case 'auto':
    case '2k':
    case '1080':
    case 'high':
      return 'h';
    case '720':
    case 'medium':
      return 'm';
    case '480':
    case '360':
    case 'low':
      return 'l';
    default:
      return null;
  }
}

export function videoCommands(gateway: GatewayHub): void {
  const media = (store: Store, channelId: string, userId: string): Promise<MediaRoom> => {
    const room = mediaFor(store, channelId, userId);
    if (!room) throw new GatewayCommandError('not in voice channel');
    const realtime: Realtime = { store, gateway };
    return room.then((m) => {
      m.onScreenLayers = (ownerId, rids) => sendInCall(realtime, channelId, ownerId, 'voice_screen_layers', { kind: 'screen', rids });
      return m;
    });
  };

  gateway.command('VOICE_CAMERA', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    const on = text(payload.state) === 'on';
    const streamId = text(payload.stream_id);
    void media(store, channelId, userId).then((m) => m.announce(userId, 'camera', on && streamId ? streamId : null));
  });

  gateway.command('VOICE_SCREEN', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    const on = text(payload.state) === 'on';
    const streamId = text(payload.stream_id);
    const shareId = text(payload.share_id);
    void media(store, channelId, userId).then((m) => m.announce(userId, 'screen', on && streamId ? streamId : null));
    for (const other of membersOf(store, channelId)) {
      if (other !== userId) sendInCall({ store, gateway }, channelId, other, 'voice_screen', { userId, state: on ? 'on' : 'off', shareId, streamId });
    }
  });

  for (const command of ['VOICE_SCREEN_QUALITY', 'VOICE_VIDEO_SUBSCRIPTION'] as const) {
    gateway.command(command, ({ store, userId, payload }) => {
      const channelId = text(payload.channel_id);
      // A screen's quality wish names no kind; a subscription may be for a camera.
      const kind = command === 'VOICE_VIDEO_SUBSCRIPTION' && text(payload.kind) === 'camera' ? 'camera' : 'screen';
      const rid = layerFor(text(payload.state));
      const owner = text(payload.to_user_id);
      const room = media(store, channelId, userId);
      if (rid) void room.then((m) => m.chooseLayer(userId, owner, kind, rid));
    });
  }

  gateway.command('VOICE_QUALITY_REPORT', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    if (!membersOf(store, channelId).includes(userId)) throw new GatewayCommandError('not in voice channel');
    store.qualityReports.set(userId, payload);
  });
}
