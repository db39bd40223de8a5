// Call rooms: who is in the call of a voice channel or a direct conversation, the media server
// that carries its sound and video, and the occupancy the members of the server see. A direct
// call's id ("dm:" and both user ids, sorted, joined by "|") names the only two who may be in it.
// The rooms are rows of the store; their media servers and tones are closed with them.

import type { GatewayHub, GatewaySession } from '../gateway/hub';
import type { Json } from '../gateway/protocol';
import type { MediaRoom } from '../media/mediaServer';
import type { CallMember, CallRoom, OccupantRow, Store } from '../store';

export const ECHO_BOT_ID = 'echo-bot';
const ECHO_BOT_NAME = 'Echo Bot';

/** What a room's rules need: the rows, and the gateway that tells the members. */
export interface Realtime {
  store: Store;
  gateway: GatewayHub;
}

let mediaModule: Promise<typeof import('../media/mediaServer')> | null = null;
let toneModule: Promise<typeof import('../media/tone')> | null = null;

/** The two members of a direct call's id; null when it is none. */
export function directCallMembers(store: Store, channelId: string): [string, string] | null {
  if (!channelId.startsWith('dm:')) return null;
  const ids = channelId.slice(3).split('|');
  if (ids.length !== 2 || ids[0] === ids[1] || ![...ids].sort().every((id, i) => id === ids[i])) return null;
  if (!ids.every((id) => store.users.has(id))) return null;
  return [ids[0]!, ids[1]!];
}

export function otherMember(pair: [string, string], userId: string): string | null {
  return pair[0] === userId ? pair[1] : pair[1] === userId ? pair[0] : null;
}

function roomOf(store: Store, channelId: string, serverId: string): CallRoom {
  let room = store.calls.get(channelId);
  if (!room) store.calls.set(channelId, (room = { channelId, serverId, members: new Map(), media: null, mediaLoading: null, tone: null }));
  return room;
}

/** The room's media server, loaded (werift) on first use. */
export function mediaOf(room: CallRoom): Promise<MediaRoom> {
  if (room.media) return Promise.resolve(room.media);
  room.mediaLoading ??= (mediaModule ??= import('../media/mediaServer')).then(({ MediaRoom: Made }) => {
    room.media = new Made(room.channelId);
    return room.media;
  });
  return room.mediaLoading;
}

export function participants(room: CallRoom, except?: string): Json[] {
  return [...room.members.values()].filter((m) => m.userId !== except).map((m) => ({ userId: m.userId, username: m.username, handRaised: m.hand }));
}

/** A call's events go to the member's voice socket alone. */
export function sendToMember(gateway: GatewayHub, member: CallMember, type: string, data: Json): void {
  if (member.session) gateway.sendToSession(member.session, type, data);
}

export function broadcast(gateway: GatewayHub, room: CallRoom, type: string, data: Json, except?: string): void {
  for (const member of room.members.values()) if (member.userId !== except) sendToMember(gateway, member, type, { channelId: room.channelId, ...data });
}

export function setOccupancy(store: Store, channelId: string, list: OccupantRow[]): void {
  if (list.length > 0) store.voiceOccupancy.set(channelId, list);
  else store.voiceOccupancy.delete(channelId);
}

/** The occupancy everyone on the server sees, and the snapshot the shell reads at start. */
export function publishOccupancy({ store, gateway }: Realtime, room: CallRoom): void {
  // A direct call is nobody else's business: it has no server to tell.
  if (!room.serverId) return;
  const list = [...room.members.values()].map((m) => ({ userId: m.userId, username: m.username, muted: m.muted, deafened: m.deafened }));
  setOccupancy(store, room.channelId, list);
  gateway.publish(`server:${room.serverId}`, 'voice_channel_update', { channelId: room.channelId, participants: list });
}

function stopMedia(room: CallRoom): void {
  room.tone?.stop();
  room.media?.close();
}

function closeRoom(realtime: Realtime, room: CallRoom): void {
  stopMedia(room);
  realtime.store.calls.delete(room.channelId);
  if (room.members.size > 0) {
    room.members.clear();
    publishOccupancy(realtime, room);
  }
}

export function leave(realtime: Realtime, room: CallRoom, userId: string): void {
  if (!room.members.delete(userId)) return;
  room.media?.removeUser(userId);
  broadcast(realtime.gateway, room, 'voice_left', { userId });
  publishOccupancy(realtime, room);
  const humans = [...room.members.keys()].filter((id) => id !== ECHO_BOT_ID);
  // A direct call is over for both as soon as either of its two members leaves.
  const pair = directCallMembers(realtime.store, room.channelId);
  if (pair) {
    for (const id of pair) realtime.gateway.publish(`user:${id}`, 'dm_call_ended', { payload: { channelId: room.channelId } }, { toUserIds: [id] });
    closeRoom(realtime, room);
  } else if (humans.length === 0) {
    closeRoom(realtime, room);
  }
}

/**
 * A voice connection that closed and was not taken back leaves every call it was in: nobody stays
 * in a room whose page is gone (signed out, closed, crashed).
 */
export function leaveWithSession(realtime: Realtime, session: GatewaySession): void {
  for (const room of [...realtime.store.calls.values()]) {
    for (const member of [...room.members.values()]) if (member.session === session) leave(realtime, room, member.userId);
  }
}

export type JoinAnswer = { denied: 'no_access' | 'invalid_channel' } | { room: CallRoom; member: CallMember; ringing: string | null };

/**
 * A member joins a call: a voice channel of a server they belong to, or a direct call they are one
 * of the two of. A member is in one call at a time; a resume with the same voice session keeps the
 * member's flags.
 */
export function joinCall(realtime: Realtime, join: { userId: string; session: GatewaySession; channelId: string; voiceSessionId: string; resume: boolean }): JoinAnswer {
  const { store } = realtime;
  const { userId, channelId, voiceSessionId } = join;
  const channel = store.channels.get(channelId);
  const pair = directCallMembers(store, channelId);
  const callee = pair ? otherMember(pair, userId) : null;
  if (pair && !callee) return { denied: 'no_access' };
  if (!pair && (!channel || channel.type !== 'voice')) return { denied: 'invalid_channel' };
  if (channel && !store.servers.get(channel.serverId)?.members.has(userId)) return { denied: 'no_access' };
  for (const other of [...store.calls.values()]) if (other.channelId !== channelId && other.members.has(userId)) leave(realtime, other, userId);
  const ringing = callee !== null && !store.calls.get(channelId)?.members.size ? callee : null;
  const room = roomOf(store, channelId, channel?.serverId ?? '');
  const existing = room.members.get(userId);
  const resume = join.resume && existing !== undefined && existing.voiceSessionId === voiceSessionId;
  if (existing) room.media?.removeUser(userId);
  const member: CallMember = resume && existing
    ? { ...existing, session: join.session }
    : { userId, username: store.users.get(userId)?.username ?? '', voiceSessionId, session: join.session, muted: false, deafened: false, hand: false };
  room.members.set(userId, member);
  sendToMember(realtime.gateway, member, 'voice_participants', { channelId, voiceSessionId, participants: participants(room, userId) });
  if (!existing) {
    broadcast(realtime.gateway, room, 'voice_joined', { userId, username: member.username }, userId);
    publishOccupancy(realtime, room);
  }
  return { room, member, ringing };
}

/** The room and the member a call command comes from; null when the member is not in that call. */
export function memberInCall(store: Store, channelId: string, userId: string): { room: CallRoom; member: CallMember } | null {
  const room = store.calls.get(channelId);
  const member = room?.members.get(userId);
  return room && member ? { room, member } : null;
}

/** The people in a call, without the echo bot. */
export function membersOf(store: Store, channelId: string): string[] {
  return [...(store.calls.get(channelId)?.members.keys() ?? [])].filter((id) => id !== ECHO_BOT_ID);
}

export function sendInCall({ store, gateway }: Realtime, channelId: string, userId: string, type: string, data: Json): void {
  const member = store.calls.get(channelId)?.members.get(userId);
  if (member) sendToMember(gateway, member, type, { channelId, ...data });
}

export function serverOfCall(store: Store, channelId: string): string | null {
  return store.calls.get(channelId)?.serverId || null;
}

/** The media server of a call the member is in (video announcements and layer wishes). */
export function mediaFor(store: Store, channelId: string, userId: string): Promise<MediaRoom> | null {
  const room = store.calls.get(channelId);
  return room?.members.has(userId) ? mediaOf(room) : null;
}

/** The echo bot joins a voice channel's call and plays a sine tone; false when it is no voice channel. */
export async function addEchoBot(realtime: Realtime, channelId: string, frequency: number): Promise<boolean> {
  const channel = realtime.store.channels.get(channelId);
  if (!channel || channel.type !== 'voice') return false;
  const room = roomOf(realtime.store, channelId, channel.serverId);
  if (room.members.has(ECHO_BOT_ID)) return true;
  room.members.set(ECHO_BOT_ID, { userId: ECHO_BOT_ID, username: ECHO_BOT_NAME, voiceSessionId: '', session: null, muted: false, deafened: false, hand: false });
  const [{ startTone }, media] = await Promise.all([(toneModule ??= import('../media/tone')), mediaOf(room)]);
  room.tone = await startTone(frequency);
  media.addSource(ECHO_BOT_ID, 'voice', room.tone.track);
  broadcast(realtime.gateway, room, 'voice_joined', { userId: ECHO_BOT_ID, username: ECHO_BOT_NAME }, ECHO_BOT_ID);
  publishOccupancy(realtime, room);
  return true;
}

/** Ends the media of every call of a store that is being let go (a reset, the service's stop). */
export function closeAllCalls(store: Store): void {
  for (const room of store.calls.values()) stopMedia(room);
  store.calls.clear();
}
