// The call commands of the voice socket: joining and leaving, the media server's offers, answers
// and candidates, the member's flags, reactions, and the owner's moderation.

import { ringDirectCall } from '../domain/calls';
import { broadcast, joinCall, leave, leaveWithSession, mediaOf, memberInCall, participants, publishOccupancy, sendToMember, type Realtime } from '../domain/rooms';
import { GatewayCommandError, type CommandContext, type GatewayHub } from '../gateway/hub';
import { text } from '../gateway/protocol';
import type { CallMember, CallRoom } from '../store';

function inCall(c: CommandContext): { room: CallRoom; member: CallMember } {
  const found = memberInCall(c.store, text(c.payload.channel_id), c.userId);
  if (!found) throw new GatewayCommandError('not in voice channel');
  return found;
}

function link(gateway: GatewayHub, room: CallRoom, member: CallMember) {
  return {
    offer: (sdp: string) => sendToMember(gateway, member, 'voice_offer', { channelId: room.channelId, fromUserId: 'server', sdp }),
    answer: (sdp: string) => sendToMember(gateway, member, 'voice_answer', { channelId: room.channelId, fromUserId: 'server', sdp }),
    tracks: (tracks: Array<{ mid: string; userId: string; kind: string }>) => sendToMember(gateway, member, 'voice_tracks', { channelId: room.channelId, tracks }),
  };
}

export function voiceCommands(g: GatewayHub): void {
  const realtime = (c: CommandContext): Realtime => ({ store: c.store, gateway: g });
  g.onSessionGone((store, session) => leaveWithSession({ store, gateway: g }, session));

  g.command('VOICE_JOIN', (c) => {
    const channelId = text(c.payload.channel_id);
    const voiceSessionId = text(c.payload.voice_session_id);
    const joined = joinCall(realtime(c), { userId: c.userId, session: c.session, channelId, voiceSessionId, resume: c.payload.voice_resume === true });
    if ('denied' in joined) {
      g.sendToSession(c.session, 'voice_join_denied', { channelId, voiceSessionId, reason: joined.denied });
      return undefined;
    }
    if (joined.ringing) ringDirectCall(realtime(c), channelId, c.userId, joined.ringing);
    return { ok: true };
  });
  g.command('VOICE_LEAVE', (c) => {
    const found = memberInCall(c.store, text(c.payload.channel_id), c.userId);
    if (found && found.member.voiceSessionId === text(c.payload.voice_session_id)) leave(realtime(c), found.room, c.userId);
  });
  g.command('VOICE_RESYNC', (c) => {
    const { room, member } = inCall(c);
    member.session = c.session;
    sendToMember(g, member, 'voice_resynced', { channelId: room.channelId, voiceSessionId: member.voiceSessionId, participants: participants(room, c.userId) });
  });
  g.command('VOICE_OFFER', (c) => {
    const { room, member } = inCall(c);
    const sdp = text(c.payload.sdp);
    void mediaOf(room).then((media) => {
      const current = room.members.get(member.userId);
      if (current) media.offer(current.userId, sdp, link(g, room, current));
    });
  });
  g.command('VOICE_ANSWER', (c) => {
    const { room, member } = inCall(c);
    const sdp = text(c.payload.sdp);
    void mediaOf(room).then((media) => media.answer(member.userId, sdp));
  });
  g.command('VOICE_ICE', (c) => {
    const { room, member } = inCall(c);
    const candidate = c.payload.candidate;
    void mediaOf(room).then((media) => media.candidate(member.userId, candidate));
  });
  for (const [command, type, field] of [['VOICE_MUTE', 'voice_mute', 'muted'], ['VOICE_DEAFEN', 'voice_deafen', 'deafened'], ['VOICE_HAND', 'voice_hand', 'hand']] as const) {
    g.command(command, (c) => {
      const { room, member } = inCall(c);
      const state = text(c.payload.state) === 'on' ? 'on' : 'off';
      member[field] = state === 'on';
      broadcast(g, room, type, { userId: c.userId, state }, c.userId);
      if (field !== 'hand') publishOccupancy(realtime(c), room);
    });
  }
  g.command('VOICE_REACTION', (c) => {
    const { room } = inCall(c);
    const emoji = text(c.payload.emoji);
    if (emoji) broadcast(g, room, 'voice_reaction', { userId: c.userId, emoji }, c.userId);
  });
  g.command('VOICE_MODERATE', (c) => {
    const { room, member } = inCall(c);
    const server = c.store.servers.get(room.serverId);
    if (server?.ownerId !== c.userId) return sendToMember(g, member, 'voice_moderation_denied', { channelId: room.channelId, reason: 'forbidden' });
    const target = room.members.get(text(c.payload.to_user_id));
    if (!target) return sendToMember(g, member, 'voice_moderation_denied', { channelId: room.channelId, reason: 'not_in_channel' });
    const action = text(c.payload.action);
    if (action === 'disconnect') {
      sendToMember(g, target, 'voice_disconnected', { channelId: room.channelId, userId: target.userId });
      leave(realtime(c), room, target.userId);
    } else if (action === 'mute' || action === 'unmute') {
      broadcast(g, room, 'voice_force_mute', { userId: target.userId, state: action === 'mute' ? 'on' : 'off' });
    }
    return undefined;
  });
}
