// What calls need beyond joining and media: direct calls between two members (ringing and
// declining; the end of a call is the room's), and the recording of a server's voice channel with
// everyone's consent, whose state every member of the call hears.

import type { Json } from '../gateway/protocol';
import { refuse, type Refusal } from './refusal';
import type { RecordingRow, RecordingStatus, Store } from '../store';
import { can } from './servers';
import { directCallMembers, membersOf, otherMember, sendInCall, serverOfCall, type Realtime } from './rooms';

/** How long a stopped recording is "processing" before its file is ready. */
const PROCESSING_MS = 300;
const BUSY: RecordingStatus[] = ['requesting_consent', 'recording', 'paused'];

/** The callee hears the call ring on their chat socket while the caller waits alone. */
export function ringDirectCall({ store, gateway }: Realtime, channelId: string, callerId: string, calleeId: string): void {
  const callerUsername = store.users.get(callerId)?.username ?? '';
  gateway.publish(`user:${calleeId}`, 'dm_call_incoming', { payload: { callerId, callerUsername, channelId } }, { toUserIds: [calleeId] });
}

/** Either member declines a direct call; both hear it. */
export function declineDirectCall({ store, gateway }: Realtime, channelId: string, userId: string): Refusal | undefined {
  const pair = directCallMembers(store, channelId);
  if (!pair || otherMember(pair, userId) === null) return refuse(404, 'call not found');
  for (const id of pair) gateway.publish(`user:${id}`, 'dm_call_declined', { payload: { channelId, userId } }, { toUserIds: [id] });
  return undefined;
}

/**
 * The member's direct calls as the shell reads them at start: the one they are in, and the one
 * ringing for them (the other member waits in it alone).
 */
export function directCallState(store: Store, userId: string): Json {
  const out: Json = {};
  for (const room of store.calls.values()) {
    const pair = directCallMembers(store, room.channelId);
    const other = pair ? otherMember(pair, userId) : null;
    if (!pair || other === null) continue;
    if (room.members.has(userId)) out.activeCall = { channelId: room.channelId, otherUserId: other };
    else if (room.members.has(other)) out.incomingCall = { channelId: room.channelId, callerId: other, callerUsername: store.users.get(other)?.username ?? '' };
  }
  return out;
}

// --- recordings ------------------------------------------------------------------------------

export function createRecording(store: Store, init: Partial<RecordingRow> & { serverId: string; channelId: string; initiatedBy: string }): RecordingRow {
  const at = new Date().toISOString();
  const row: RecordingRow = {
    id: store.id('rec'), title: '', status: 'requesting_consent', durationMs: 0, requestedAt: at, createdAt: at,
    includeCameras: true, revision: 1, consents: new Map(), ...init,
  };
  store.recordings.set(row.id, row);
  return row;
}

/** The state event every participant of the call receives. */
export function recordingState(row: RecordingRow): Json {
  return {
    recordingId: row.id, channelId: row.channelId, status: row.status, revision: row.revision, updatedAt: Date.now(),
    requestedAt: Date.parse(row.requestedAt), includeCameras: row.includeCameras,
    consents: [...row.consents].map(([userId, status]) => ({ userId, status })),
  };
}

function announce(realtime: Realtime, row: RecordingRow): void {
  row.revision++;
  for (const id of membersOf(realtime.store, row.channelId)) sendInCall(realtime, row.channelId, id, 'voice_recording_state', recordingState(row));
}

/** A recording of a call the member is in. */
export function recordingInCall(store: Store, userId: string, recordingId: string): RecordingRow | Refusal {
  const row = store.recordings.get(recordingId);
  return row && membersOf(store, row.channelId).includes(userId) ? row : refuse(404, 'recording not found');
}

/**
 * A member of a server's call asks to record it: refused without the right or while another
 * recording of the channel runs (answered as a code to the asking member); everyone else is asked.
 */
export function startRecording(realtime: Realtime, userId: string, channelId: string, includeCameras: boolean):
  RecordingRow | Refusal | { code: 'recording_forbidden' | 'recording_busy' } {
  const { store } = realtime;
  const serverId = serverOfCall(store, channelId);
  const members = membersOf(store, channelId);
  const server = serverId ? store.servers.get(serverId) : undefined;
  if (!server || !members.includes(userId)) return refuse(403, 'not in voice channel');
  if (!can(server, userId, 'canRecordVoice')) return { code: 'recording_forbidden' };
  if ([...store.recordings.values()].some((r) => r.channelId === channelId && BUSY.includes(r.status))) return { code: 'recording_busy' };
  const row = createRecording(store, { serverId: server.id, channelId, initiatedBy: userId, includeCameras });
  for (const id of members) row.consents.set(id, id === userId ? 'accepted' : 'pending');
  if (members.length === 1) row.status = 'recording';
  announce(realtime, row);
  return row;
}

/** A member's answer to the consent request: one refusal cancels, everyone's consent starts it. */
export function consentToRecording(realtime: Realtime, row: RecordingRow, userId: string, accepted: boolean): void {
  if (row.status !== 'requesting_consent' || row.consents.get(userId) !== 'pending') return;
  row.consents.set(userId, accepted ? 'accepted' : 'declined');
  if (!accepted) row.status = 'cancelled';
  else if ([...row.consents.values()].every((s) => s === 'accepted')) row.status = 'recording';
  announce(realtime, row);
}

/** Pause, resume or stop from the states each is allowed in; a stop before everyone agreed cancels. */
export function moveRecording(realtime: Realtime, row: RecordingRow, from: RecordingStatus[], to: RecordingStatus): void {
  if (to === 'processing' && row.status === 'requesting_consent') {
    row.status = 'cancelled';
    announce(realtime, row);
    return;
  }
  if (!from.includes(row.status)) return;
  row.status = to;
  if (to === 'processing') {
    row.durationMs = Math.max(0, Date.now() - Date.parse(row.requestedAt));
    announce(realtime, row);
    setTimeout(() => {
      if (row.status !== 'processing') return;
      row.status = 'ready';
      announce(realtime, row);
    }, PROCESSING_MS);
    return;
  }
  announce(realtime, row);
}
