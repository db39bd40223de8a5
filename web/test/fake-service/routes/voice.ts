// Voice calls of the fake service: who is in which voice channel, the voice socket's commands
// and events, relay credentials, and the media server (werift, loaded on the first offer) that
// carries the sound. An echo bot can join a channel and play a known tone.
//
// Controls (control port): POST /voice/bot {channelId, frequency?} adds the bot;
// POST /voice/rejoin {userId} asks that member to join again; POST /voice/occupancy
// {channelId, participants} sets what the occupancy snapshot reports; GET /voice/state lists the rooms.

import type { CommandContext, GatewayHub, GatewaySession } from '../gateway';
import { GatewayCommandError } from '../gateway';
import { text, type Json } from '../gateway/protocol';
import { json, type Router } from '../router';
import type { Store } from '../store';
import type { MediaRoom } from '../media/mediaServer';
import type { ToneTrack } from '../media/tone';
import { callCommands, directCallMembers, endDirectCall, otherMember, ringDirectCall } from './calls';
import { signedIn } from './people';
import { videoCommands } from './videoCalls';
import { spaceOf } from './space';

export const ECHO_BOT_ID = 'echo-bot';
const ECHO_BOT_NAME = 'Echo Bot';

interface VoiceMember {
  userId: string;
  username: string;
  voiceSessionId: string;
  session: GatewaySession | null;
  muted: boolean;
  deafened: boolean;
  hand: boolean;
}

interface Room {
  channelId: string;
  serverId: string;
  members: Map<string, VoiceMember>;
  media: MediaRoom | null;
  mediaLoading: Promise<MediaRoom> | null;
  tone: ToneTrack | null;
}

let mediaModule: Promise<typeof import('../media/mediaServer')> | null = null;
let toneModule: Promise<typeof import('../media/tone')> | null = null;

export class VoiceService {
  private rooms = new Map<string, Room>();

  constructor(private readonly gateway: GatewayHub, private readonly store: () => Store) {
    this.commands();
  }

  // --- rooms ---------------------------------------------------------------------------------

  private room(channelId: string, serverId: string): Room {
    let room = this.rooms.get(channelId);
    if (!room) this.rooms.set(channelId, (room = { channelId, serverId, members: new Map(), media: null, mediaLoading: null, tone: null }));
    return room;
  }

  private media(room: Room): Promise<MediaRoom> {
    if (room.media) return Promise.resolve(room.media);
    room.mediaLoading ??= (mediaModule ??= import('../media/mediaServer')).then(({ MediaRoom: Made }) => {
      room.media = new Made(room.channelId);
      return room.media;
    });
    return room.mediaLoading;
  }

  private participants(room: Room, except?: string): Json[] {
    return [...room.members.values()].filter((m) => m.userId !== except).map((m) => ({ userId: m.userId, username: m.username, handRaised: m.hand }));
  }

  private send(member: VoiceMember, type: string, data: Json): void {
    if (member.session) this.gateway.sendToSession(member.session, type, data);
  }

  private broadcast(room: Room, type: string, data: Json, except?: string): void {
    for (const member of room.members.values()) if (member.userId !== except) this.send(member, type, { channelId: room.channelId, ...data });
  }

  /** The occupancy everyone on the server sees, and the snapshot the shell reads at start. */
  private publishOccupancy(room: Room): void {
    // A direct call is nobody else's business: it has no server to tell.
    if (!room.serverId) return;
    const list = [...room.members.values()].map((m) => ({ userId: m.userId, username: m.username, muted: m.muted, deafened: m.deafened }));
    const voice = spaceOf(this.store()).voice;
    if (list.length > 0) voice.set(room.channelId, list);
    else voice.delete(room.channelId);
    this.gateway.publish(`server:${room.serverId}`, 'voice_channel_update', { channelId: room.channelId, participants: list });
  }

  private leave(room: Room, userId: string): void {
    if (!room.members.delete(userId)) return;
    room.media?.removeUser(userId);
    this.broadcast(room, 'voice_left', { userId });
    this.publishOccupancy(room);
    const humans = [...room.members.keys()].filter((id) => id !== ECHO_BOT_ID);
    // A direct call is over as soon as either of its two members leaves.
    const pair = directCallMembers(this.store(), room.channelId);
    if (pair) {
      endDirectCall(this.gateway, pair, room.channelId);
      this.closeRoom(room);
    } else if (humans.length === 0) {
      this.closeRoom(room);
    }
  }

  // --- for the commands other areas add (direct calls, recordings) ---------------------------

  membersOf(channelId: string): string[] {
    return [...(this.rooms.get(channelId)?.members.keys() ?? [])].filter((id) => id !== ECHO_BOT_ID);
  }

  sendInCall(channelId: string, userId: string, type: string, data: Json): void {
    const member = this.rooms.get(channelId)?.members.get(userId);
    if (member) this.send(member, type, { channelId, ...data });
  }

  serverOf(channelId: string): string | null {
    return this.rooms.get(channelId)?.serverId || null;
  }

  /** The media server of a call the member is in (video announcements and layer wishes). */
  mediaFor(channelId: string, userId: string): Promise<MediaRoom> | null {
    const room = this.rooms.get(channelId);
    return room?.members.has(userId) ? this.media(room) : null;
  }

  private closeRoom(room: Room): void {
    room.tone?.stop();
    room.media?.close();
    this.rooms.delete(room.channelId);
    if (room.members.size > 0) {
      room.members.clear();
      this.publishOccupancy(room);
    }
  }

  private memberOf(context: CommandContext): { room: Room; member: VoiceMember } {
    const channelId = text(context.payload.channel_id);
    const room = this.rooms.get(channelId);
    const member = room?.members.get(context.userId);
    if (!room || !member) throw new GatewayCommandError('not in voice channel');
    return { room, member };
  }

  private link(room: Room, member: VoiceMember) {
    return {
      offer: (sdp: string) => this.send(member, 'voice_offer', { channelId: room.channelId, fromUserId: 'server', sdp }),
      answer: (sdp: string) => this.send(member, 'voice_answer', { channelId: room.channelId, fromUserId: 'server', sdp }),
      tracks: (tracks: Array<{ mid: string; userId: string; kind: string }>) => this.send(member, 'voice_tracks', { channelId: room.channelId, tracks }),
    };
  }

  // --- commands ------------------------------------------------------------------------------

  private commands(): void {
    const g = this.gateway;
    callCommands(g, this);
    videoCommands(g, this);
    g.command('VOICE_JOIN', (c) => {
      const channelId = text(c.payload.channel_id);
      const voiceSessionId = text(c.payload.voice_session_id);
      const channel = c.store.channels.get(channelId);
      const deny = (reason: string) => g.sendToSession(c.session, 'voice_join_denied', { channelId, voiceSessionId, reason });
      // A direct call's id names its two members; only they may be in it.
      const pair = directCallMembers(c.store, channelId);
      const callee = pair ? otherMember(pair, c.userId) : null;
      if (pair && !callee) return deny('no_access');
      if (!pair && (!channel || channel.type !== 'voice')) return deny('invalid_channel');
      if (channel && !c.store.servers.get(channel.serverId)?.members.has(c.userId)) return deny('no_access');
      // A member is in one call at a time.
      for (const other of [...this.rooms.values()]) if (other.channelId !== channelId && other.members.has(c.userId)) this.leave(other, c.userId);
      const ringing = callee !== null && !this.rooms.get(channelId)?.members.size;
      const room = this.room(channelId, channel?.serverId ?? '');
      const existing = room.members.get(c.userId);
      const resume = c.payload.voice_resume === true && existing !== undefined && existing.voiceSessionId === voiceSessionId;
      if (existing) room.media?.removeUser(c.userId);
      const member: VoiceMember = resume && existing
        ? { ...existing, session: c.session }
        : { userId: c.userId, username: c.store.users.get(c.userId)?.username ?? '', voiceSessionId, session: c.session, muted: false, deafened: false, hand: false };
      room.members.set(c.userId, member);
      this.send(member, 'voice_participants', { channelId, voiceSessionId, participants: this.participants(room, c.userId) });
      if (!existing) {
        this.broadcast(room, 'voice_joined', { userId: c.userId, username: member.username }, c.userId);
        this.publishOccupancy(room);
      }
      if (ringing && callee) ringDirectCall(g, c.store, channelId, c.userId, callee);
      return { ok: true };
    });
    g.command('VOICE_LEAVE', (c) => {
      const room = this.rooms.get(text(c.payload.channel_id));
      const member = room?.members.get(c.userId);
      if (room && member && member.voiceSessionId === text(c.payload.voice_session_id)) this.leave(room, c.userId);
    });
    g.command('VOICE_RESYNC', (c) => {
      const { room, member } = this.memberOf(c);
      member.session = c.session;
      this.send(member, 'voice_resynced', { channelId: room.channelId, voiceSessionId: member.voiceSessionId, participants: this.participants(room, c.userId) });
    });
    g.command('VOICE_OFFER', (c) => {
      const { room, member } = this.memberOf(c);
      const sdp = text(c.payload.sdp);
      void this.media(room).then((media) => {
        const current = room.members.get(member.userId);
        if (current) media.offer(current.userId, sdp, this.link(room, current));
      });
    });
    g.command('VOICE_ANSWER', (c) => {
      const { room, member } = this.memberOf(c);
      const sdp = text(c.payload.sdp);
      void this.media(room).then((media) => media.answer(member.userId, sdp));
    });
    g.command('VOICE_ICE', (c) => {
      const { room, member } = this.memberOf(c);
      const candidate = c.payload.candidate;
      void this.media(room).then((media) => media.candidate(member.userId, candidate));
    });
    for (const [command, type, field] of [['VOICE_MUTE', 'voice_mute', 'muted'], ['VOICE_DEAFEN', 'voice_deafen', 'deafened'], ['VOICE_HAND', 'voice_hand', 'hand']] as const) {
      g.command(command, (c) => {
        const { room, member } = this.memberOf(c);
        const state = text(c.payload.state) === 'on' ? 'on' : 'off';
        member[field] = state === 'on';
        this.broadcast(room, type, { userId: c.userId, state }, c.userId);
        if (field !== 'hand') this.publishOccupancy(room);
      });
    }
    g.command('VOICE_REACTION', (c) => {
      const { room } = this.memberOf(c);
      const emoji = text(c.payload.emoji);
      if (emoji) this.broadcast(room, 'voice_reaction', { userId: c.userId, emoji }, c.userId);
    });
    g.command('VOICE_MODERATE', (c) => {
      const { room, member } = this.memberOf(c);
      const server = c.store.servers.get(room.serverId);
      if (server?.ownerId !== c.userId) return this.send(member, 'voice_moderation_denied', { channelId: room.channelId, reason: 'forbidden' });
      const target = room.members.get(text(c.payload.to_user_id));
      if (!target) return this.send(member, 'voice_moderation_denied', { channelId: room.channelId, reason: 'not_in_channel' });
      const action = text(c.payload.action);
      if (action === 'disconnect') {
        this.send(target, 'voice_disconnected', { channelId: room.channelId, userId: target.userId });
        this.leave(room, target.userId);
      } else if (action === 'mute' || action === 'unmute') {
        this.broadcast(room, 'voice_force_mute', { userId: target.userId, state: action === 'mute' ? 'on' : 'off' });
      }
    });
  }

  // --- controls ------------------------------------------------------------------------------

  async control(method: string, path: string, body: Json): Promise<{ status: number; body: unknown }> {
    switch (`${method} ${path}`) {
      case 'POST /voice/bot': {
        const channelId = text(body.channelId);
        const channel = this.store().channels.get(channelId);
        if (!channel || channel.type !== 'voice') return { status: 404, body: { error: 'channel not found' } };
        const room = this.room(channelId, channel.serverId);
        if (!room.members.has(ECHO_BOT_ID)) {
          const bot: VoiceMember = { userId: ECHO_BOT_ID, username: ECHO_BOT_NAME, voiceSessionId: '', session: null, muted: false, deafened: false, hand: false };
          room.members.set(ECHO_BOT_ID, bot);
          const frequency = typeof body.frequency === 'number' ? body.frequency : 440;
          const [{ startTone }, media] = await Promise.all([(toneModule ??= import('../media/tone')), this.media(room)]);
          room.tone = await startTone(frequency);
          media.addSource(ECHO_BOT_ID, 'voice', room.tone.track);
          this.broadcast(room, 'voice_joined', { userId: ECHO_BOT_ID, username: ECHO_BOT_NAME }, ECHO_BOT_ID);
          this.publishOccupancy(room);
        }
        return { status: 200, body: { ok: true, userId: ECHO_BOT_ID } };
      }
      case 'POST /voice/rejoin': {
        let sent = 0;
        for (const room of this.rooms.values()) {
          const member = room.members.get(text(body.userId));
          if (!member) continue;
          this.send(member, 'voice_rejoin_required', { channelId: room.channelId, voiceSessionId: member.voiceSessionId });
          sent++;
        }
        return { status: 200, body: { sent } };
      }
      case 'POST /voice/occupancy': {
        // Who a channel shows as in the call, without anyone joining: the snapshot and the live event agree.
        const channelId = text(body.channelId);
        const channel = this.store().channels.get(channelId);
        if (!channel) return { status: 404, body: { error: 'channel not found' } };
        const list = Array.isArray(body.participants) ? body.participants.filter((p): p is Json => typeof p === 'object' && p !== null) : [];
        const voice = spaceOf(this.store()).voice;
        if (list.length > 0) voice.set(channelId, list as Array<{ userId: string; username: string }>);
        else voice.delete(channelId);
        return { status: 200, body: { ok: true } };
      }
      case 'GET /voice/state':
        return { status: 200, body: [...this.rooms.values()].map((r) => ({ channelId: r.channelId, members: [...r.members.values()].map((m) => ({ userId: m.userId, voiceSessionId: m.voiceSessionId, muted: m.muted, deafened: m.deafened })), media: r.media?.memberUserIds() ?? [] })) };
      default:
        return { status: 404, body: { error: 'unknown control' } };
    }
  }

  reset(): void {
    for (const room of [...this.rooms.values()]) {
      room.tone?.stop();
      room.media?.close();
    }
    this.rooms = new Map();
  }
}

export function voiceRoutes(router: Router): void {
  // No relay here: calls run on loopback.
  router.add('GET', '/voice/turn-credentials', signedIn(() => json(200, { iceServers: [], ttl: 600 })));
}

export function isVoiceControl(path: string): boolean {
  return path.startsWith('/voice/');
}

