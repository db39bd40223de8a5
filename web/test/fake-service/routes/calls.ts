// What calls need beyond joining and media: direct calls between two members (ringing, decline,
// the end of an unanswered call) and the recording of a server's voice channel with everyone's
// consent. The voice service hands in who is in which call.

import type { GatewayHub } from '../gateway';
import { GatewayCommandError } from '../gateway';
import { text, type Json } from '../gateway/protocol';
import type { Store } from '../store';
import { serverRights } from '../views';
import { createRecording, recordingState, recordingsOf, type RecordingRow } from './recordings';

export interface CallRooms {
  membersOf(channelId: string): string[];
  sendInCall(channelId: string, userId: string, type: string, data: Json): void;
  serverOf(channelId: string): string | null;
}

/** The two members of a direct call's id ("dm:" and both ids, sorted, joined by "|"); null when it is none. */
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

/** The callee hears the call ring on their chat socket while the caller waits alone. */
export function ringDirectCall(gateway: GatewayHub, store: Store, channelId: string, callerId: string, calleeId: string): void {
  const callerUsername = store.users.get(callerId)?.username ?? '';
  gateway.publish(`user:${calleeId}`, 'dm_call_incoming', { payload: { callerId, callerUsername, channelId } }, { toUserIds: [calleeId] });
}

/** A direct call nobody is in any more is over for both. */
export function endDirectCall(gateway: GatewayHub, pair: [string, string], channelId: string): void {
  for (const id of pair) gateway.publish(`user:${id}`, 'dm_call_ended', { payload: { channelId } }, { toUserIds: [id] });
}

function recordingCommand(store: Store, rooms: CallRooms, userId: string, payload: Json): RecordingRow {
  const row = recordingsOf(store).get(text(payload.recording_id));
  if (!row || !rooms.membersOf(row.channelId).includes(userId)) throw new GatewayCommandError('recording not found');
  return row;
}

function announce(rooms: CallRooms, row: RecordingRow): void {
  row.revision++;
  for (const id of rooms.membersOf(row.channelId)) rooms.sendInCall(row.channelId, id, 'voice_recording_state', recordingState(row));
}

export function callCommands(gateway: GatewayHub, rooms: CallRooms): void {
  gateway.command('DM_CALL_DECLINE', ({ store, userId, payload }) => {
    const channelId = text(payload.channel_id);
    const pair = directCallMembers(store, channelId);
    if (!pair || otherMember(pair, userId) === null) throw new GatewayCommandError('call not found');
    for (const id of pair) gateway.publish(`user:${id}`, 'dm_call_declined', { payload: { channelId, userId } }, { toUserIds: [id] });
  });

  gateway.command('VOICE_RECORDING_START', ({ store, userId, payload, session }) => {
    const channelId = text(payload.channel_id);
    const serverId = rooms.serverOf(channelId);
    const members = rooms.membersOf(channelId);
    const server = serverId ? store.servers.get(serverId) : undefined;
    if (!server || !members.includes(userId)) throw new GatewayCommandError('not in voice channel');
    if (serverRights(server, userId).canRecordVoice !== true) {
      gateway.sendToSession(session, 'voice_recording_error', { channelId, code: 'recording_forbidden' });
      return;
    }
    const busy = [...recordingsOf(store).values()].some((r) => r.channelId === channelId && ['requesting_consent', 'recording', 'paused'].includes(r.status));
    if (busy) {
      gateway.sendToSession(session, 'voice_recording_error', { channelId, code: 'recording_busy' });
      return;
    }
    const row = createRecording(store, { serverId: server.id, channelId, initiatedBy: userId, includeCameras: payload.include_cameras !== false });
    for (const id of members) row.consents.set(id, id === userId ? 'accepted' : 'pending');
    if (members.length === 1) row.status = 'recording';
    announce(rooms, row);
  });

  gateway.command('VOICE_RECORDING_CONSENT', ({ store, userId, payload }) => {
    const row = recordingCommand(store, rooms, userId, payload);
    if (row.status !== 'requesting_consent' || row.consents.get(userId) !== 'pending') return;
    row.consents.set(userId, payload.accepted === true ? 'accepted' : 'declined');
    if (payload.accepted !== true) row.status = 'cancelled';
    else if ([...row.consents.values()].every((s) => s === 'accepted')) row.status = 'recording';
    announce(rooms, row);
  });

  const control = (command: string, from: RecordingRow['status'][], to: RecordingRow['status']) => gateway.command(command, ({ store, userId, payload }) => {
    const row = recordingCommand(store, rooms, userId, payload);
    if (to === 'processing' && row.status === 'requesting_consent') {
      // Stopped before everyone agreed: nothing was recorded.
      row.status = 'cancelled';
      announce(rooms, row);
      return;
    }
    if (!from.includes(row.status)) return;
    const started = Date.parse(row.requestedAt);
    row.status = to;
    if (to === 'processing') {
      row.durationMs = Math.max(0, Date.now() - started);
      announce(rooms, row);
      // Processing takes a moment, then the file is ready.
      setTimeout(() => {
        if (row.status !== 'processing') return;
        row.status = 'ready';
        announce(rooms, row);
      }, 300);
      return;
    }
    announce(rooms, row);
  });
  control('VOICE_RECORDING_PAUSE', ['recording'], 'paused');
  control('VOICE_RECORDING_RESUME', ['paused'], 'recording');
  control('VOICE_RECORDING_STOP', ['recording', 'paused'], 'processing');
}
