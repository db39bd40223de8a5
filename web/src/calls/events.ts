// The calls' live events: who is in which voice room, a direct call ringing, ended or declined,
// and a refused join, as pure steps over the part of the shell's state about calls.

import { obj, text } from '../core/events/fields';
import type { Effect, EventHandler, EventTable } from '../core/events/types';
import { voiceParticipants, type IncomingCall, type VoiceParticipantEntry } from '../core/records/voice';

/** What the call events read and change. */
export interface CallEventState {
  voiceOccupancy: Readonly<Record<string, VoiceParticipantEntry[]>>;
  /** The occupancy has been read once; before that a newcomer is no reason for the join cue. */
  voiceInitialized: boolean;
  incomingCall: IncomingCall | null;
  activeVoiceChannelId: string | null;
}

const voiceChannelUpdate: EventHandler<CallEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  if (!channelId) return { state, effects: [] };
  const participants = voiceParticipants(e.participants);
  const before = new Set((state.voiceOccupancy[channelId] ?? []).map((p) => p.userId));
  const joined = participants.some((p) => !before.has(p.userId));
  const effects: Effect<typeof state>[] = state.voiceInitialized && joined && !channelId.startsWith('dm:') ? [{ kind: 'joinCue' }] : [];
  return { state: { ...state, voiceOccupancy: { ...state.voiceOccupancy, [channelId]: participants }, voiceInitialized: true }, effects };
};

const callIncoming: EventHandler<CallEventState> = (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const callerId = payload ? text(payload, 'callerId') : '';
  const channelId = payload ? text(payload, 'channelId') : '';
  if (!payload || !callerId || !channelId || ctx.mutedDMUserIds.has(callerId)) return { state, effects: [] };
  const callerUsername = text(payload, 'callerUsername');
  const next = { ...state, incomingCall: { callerId, callerUsername, channelId } };
  const visible = ctx.appActive && ctx.visibleDmUserId === callerId;
  if (visible) return { state: next, effects: [] };
  return {
    state: next,
    effects: [{
      kind: 'notify',
      request: {
        kind: 'call', title: ctx.t('appLayout.incomingCallFrom', { name: callerUsername || ctx.t('appLayout.friendKind') }),
        body: ctx.t('appLayout.incomingCall'), url: `/?call=${encodeURIComponent(channelId)}`, tag: `call:${channelId}`,
        data: { channelId, callerId }, shouldInterrupt: true,
      },
    }],
  };
};

const callOver = (ended: boolean): EventHandler<CallEventState> => (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const channelId = payload ? text(payload, 'channelId') : '';
  if (!channelId) return { state, effects: [] };
  const effects: Effect<typeof state>[] = [{ kind: 'closeNotifications', tag: `call:${channelId}` }];
  let next = state;
  if (ended && state.incomingCall?.channelId === channelId) next = { ...next, incomingCall: null };
  if (state.activeVoiceChannelId === channelId) {
    next = { ...next, activeVoiceChannelId: null };
    effects.push({ kind: 'leaveCall' }, { kind: 'toast', text: ctx.t(ended ? 'appLayout.callEnded' : 'appLayout.callDeclined'), type: 'info' });
  }
  return { state: next, effects };
};

const joinDenied: EventHandler<CallEventState> = (state, e) => {
  const channelId = text(e, 'channelId');
  if (!channelId || state.activeVoiceChannelId !== channelId) return { state, effects: [] };
  return { state: { ...state, activeVoiceChannelId: null }, effects: [] };
};

export const callEvents: EventTable<CallEventState> = {
  voice_channel_update: voiceChannelUpdate,
  dm_call_incoming: callIncoming,
  dm_call_ended: callOver(true),
  dm_call_declined: callOver(false),
  voice_join_denied: joinDenied,
};
