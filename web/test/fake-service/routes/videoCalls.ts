// Video in the fake service's calls: camera and screen announcements (which label the tracks the
// media server receives), the others told of a screen share, a viewer's quality wish choosing the
// simulcast layer forwarded to them, the sharer told which layers are in use, and the members'
// quality reports kept for tests to read.

import type { GatewayHub } from '../gateway';
import { GatewayCommandError } from '../gateway';
import { text, type Json } from '../gateway/protocol';
import type { MediaRoom } from '../media/mediaServer';
import type { CallRooms } from './calls';

export interface VideoRooms extends CallRooms {
  mediaFor(channelId: string, userId: string): Promise<MediaRoom> | null;
}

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

/** Last quality report per member, for tests. */
export const qualityReports = new Map<string, Json>();

export function videoCommands(gateway: GatewayHub, rooms: VideoRooms): void {
  const media = (channelId: string, userId: string): Promise<MediaRoom> => {
    const room = rooms.mediaFor(channelId, userId);
    if (!room) throw new GatewayCommandError('not in voice channel');
    return room.then((m) => {
      m.onScreenLayers = (ownerId, rids) => rooms.sendInCall(channelId, ownerId, 'voice_screen_layers', { kind: 'screen', rids });
      return m;
    });
  };

  gateway.command('VOICE_CAMERA', ({ userId, payload }) => {
    const channelId = text(payload.channel_id);
    const on = text(payload.state) === 'on';
    const streamId = text(payload.stream_id);
    void media(channelId, userId).then((m) => m.announce(userId, 'camera', on && streamId ? streamId : null));
  });

  gateway.command('VOICE_SCREEN', ({ userId, payload }) => {
    const channelId = text(payload.channel_id);
    const on = text(payload.state) === 'on';
    const streamId = text(payload.stream_id);
    const shareId = text(payload.share_id);
    void media(channelId, userId).then((m) => m.announce(userId, 'screen', on && streamId ? streamId : null));
    for (const other of rooms.membersOf(channelId)) {
      if (other !== userId) rooms.sendInCall(channelId, other, 'voice_screen', { userId, state: on ? 'on' : 'off', shareId, streamId });
    }
  });

  gateway.command('VOICE_SCREEN_QUALITY', ({ userId, payload }) => {
    const channelId = text(payload.channel_id);
    const rid = layerFor(text(payload.state));
    const owner = text(payload.to_user_id);
    const room = media(channelId, userId);
    if (rid) void room.then((m) => m.chooseLayer(userId, owner, 'screen', rid));
  });

  gateway.command('VOICE_VIDEO_SUBSCRIPTION', ({ userId, payload }) => {
    const channelId = text(payload.channel_id);
    const kind = text(payload.kind) === 'camera' ? 'camera' : 'screen';
    const rid = layerFor(text(payload.state));
    const owner = text(payload.to_user_id);
    const room = media(channelId, userId);
    if (rid) void room.then((m) => m.chooseLayer(userId, owner, kind, rid));
  });

  gateway.command('VOICE_QUALITY_REPORT', ({ userId, payload }) => {
    const channelId = text(payload.channel_id);
    if (!rooms.membersOf(channelId).includes(userId)) throw new GatewayCommandError('not in voice channel');
    qualityReports.set(userId, payload as Json);
  });
}
