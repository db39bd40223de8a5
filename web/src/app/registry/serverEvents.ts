// Events about servers, voice rooms and direct calls.

import { isObject } from '../../core/records/fields';
import type { ShellState, VoiceParticipantEntry } from '../shell/state';
import { obj, text } from './fields';
import { PULSE_REFRESH_DELAY_MS, type Effect, type EventHandler } from './types';

const serverInvite: EventHandler = (state, e, ctx) => {
  const token = text(e, 'token');
  if (!token || !ctx.appActive) return { state, effects: [] };
  const from = obj(e, 'from');
  if (from && ctx.mutedDmUserIds.has(text(from, 'id'))) return { state, effects: [] };
  const server = obj(e, 'server');
  const textOf = ctx.t('appLayout.serverInvite', {
    from: (from && text(from, 'username')) || ctx.t('appLayout.friendKind'),
    name: (server && text(server, 'name')) || ctx.t('appLayout.serverKind'),
  });
  return { state, effects: [{ kind: 'confirmInvite', text: textOf, token }] };
};

const voiceChannelUpdate: EventHandler = (state, e) => {
  const channelId = text(e, 'channelId');
  if (!channelId) return { state, effects: [] };
  const participants = (Array.isArray(e.participants) ? e.participants : []).filter(isObject).filter((p) => typeof p.userId === 'string') as VoiceParticipantEntry[];
  const before = new Set((state.voiceOccupancy[channelId] ?? []).map((p) => p.userId));
  const joined = participants.some((p) => !before.has(p.userId));
  const effects: Effect[] = state.voiceInitialized && joined && !channelId.startsWith('dm:') ? [{ kind: 'joinCue' }] : [];
  return { state: { ...state, voiceOccupancy: { ...state.voiceOccupancy, [channelId]: participants }, voiceInitialized: true }, effects };
};

const pulse: EventHandler = (state, e) => {
  const serverId = text(e, 'serverId');
  const stats = obj(e, 'stats');
  if (!serverId || !stats) return { state, effects: [] };
  let next: ShellState = state;
  if (serverId === state.nav.selectedServerId) {
    next = { ...next, serverStats: stats };
    if (Array.isArray(e.activity)) next = { ...next, serverActivity: e.activity as ShellState['serverActivity'] };
  }
  const effects: Effect[] = [{ kind: 'serverStats', serverId, stats }];
  const voiceCount = typeof stats.voiceCount === 'number' ? stats.voiceCount : 0;
  if (voiceCount > 0 || Object.values(state.voiceOccupancy).some((p) => p.length > 0)) {
    effects.push({ kind: 'refreshVoice', delay: PULSE_REFRESH_DELAY_MS, force: false });
  }
  return { state: next, effects };
};

const serverUpdated: EventHandler = (state, e) => {
  const serverId = text(e, 'serverId');
  return serverId ? { state, effects: [{ kind: 'reread', what: 'server', id: serverId }] } : { state, effects: [] };
};

const callIncoming: EventHandler = (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const callerId = payload ? text(payload, 'callerId') : '';
  const channelId = payload ? text(payload, 'channelId') : '';
  if (!payload || !callerId || !channelId || ctx.mutedDmUserIds.has(callerId)) return { state, effects: [] };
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
        data: { channelId, callerId }, interrupting: true,
      },
    }],
  };
};

const callOver = (ended: boolean): EventHandler => (state, e, ctx) => {
  const payload = obj(e, 'payload');
  const channelId = payload ? text(payload, 'channelId') : '';
  if (!channelId) return { state, effects: [] };
  const effects: Effect[] = [{ kind: 'closeNotifications', tag: `call:${channelId}` }];
  let next = state;
  if (ended && state.incomingCall?.channelId === channelId) next = { ...next, incomingCall: null };
  if (state.activeVoiceChannelId === channelId) {
    next = { ...next, activeVoiceChannelId: null };
    effects.push({ kind: 'leaveCall' }, { kind: 'toast', text: ctx.t(ended ? 'appLayout.callEnded' : 'appLayout.callDeclined'), type: 'info' });
  }
  return { state: next, effects };
};

const joinDenied: EventHandler = (state, e) => {
  const channelId = text(e, 'channelId');
  if (!channelId || state.activeVoiceChannelId !== channelId) return { state, effects: [] };
  return { state: { ...state, activeVoiceChannelId: null }, effects: [] };
};

export const serverEvents: Record<string, EventHandler> = {
  server_invite: serverInvite,
  voice_channel_update: voiceChannelUpdate,
  server_pulse_update: pulse,
  server_updated: serverUpdated,
  dm_call_incoming: callIncoming,
  dm_call_ended: callOver(true),
  dm_call_declined: callOver(false),
  voice_join_denied: joinDenied,
};
