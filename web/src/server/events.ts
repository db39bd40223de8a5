// The servers' live events: invitations, the pulse of counts and recent activity, and a server
// changed elsewhere, as pure steps over the part of the shell's state about servers.

import { obj, text } from '../core/events/fields';
import type { Effect, EventHandler, EventTable } from '../core/events/types';
import type { ActivityList } from '../core/records/server';
import type { VoiceParticipantEntry } from '../core/records/voice';
import { activityOf } from './serverState';

/** How long after a pulse the voice rooms are read again, so bursts of pulses cost one read. */
export const PULSE_REFRESH_DELAY_MS = 750;

/** What the server events read and change. */
export interface ServerEventState {
  /** Read only: the open server's panel alone follows the pulse. */
  nav: { readonly selectedServerId: string | null };
  serverStats: Readonly<Record<string, unknown>>;
  serverActivity: ActivityList;
  /** Read only: whether anyone is in a voice room. */
  voiceOccupancy: Readonly<Record<string, readonly VoiceParticipantEntry[]>>;
}

const serverInvite: EventHandler<ServerEventState> = (state, e, ctx) => {
  const token = text(e, 'token');
  if (!token || !ctx.appActive) return { state, effects: [] };
  const from = obj(e, 'from');
  if (from && ctx.mutedDMUserIds.has(text(from, 'id'))) return { state, effects: [] };
  const server = obj(e, 'server');
  const textOf = ctx.t('appLayout.serverInvite', {
    from: (from && text(from, 'username')) || ctx.t('appLayout.friendKind'),
    name: (server && text(server, 'name')) || ctx.t('appLayout.serverKind'),
  });
  return { state, effects: [{ kind: 'confirmInvite', text: textOf, token }] };
};

const pulse: EventHandler<ServerEventState> = (state, e) => {
  const serverId = text(e, 'serverId');
  const stats = obj(e, 'stats');
  if (!serverId || !stats) return { state, effects: [] };
  let next = state;
  if (serverId === state.nav.selectedServerId) {
    next = { ...next, serverStats: stats };
    if (Array.isArray(e.activity)) next = { ...next, serverActivity: { serverId, status: 'loaded', entries: activityOf(e.activity) } };
  }
  const effects: Effect<typeof state>[] = [{ kind: 'serverStats', serverId, stats }];
  const voiceCount = typeof stats.voiceCount === 'number' ? stats.voiceCount : 0;
  if (voiceCount > 0 || Object.values(state.voiceOccupancy).some((p) => p.length > 0)) {
    effects.push({ kind: 'refreshVoice', delay: PULSE_REFRESH_DELAY_MS, force: false });
  }
  return { state: next, effects };
};

const serverUpdated: EventHandler<ServerEventState> = (state, e) => {
  const serverId = text(e, 'serverId');
  return serverId ? { state, effects: [{ kind: 'reread', what: 'server', id: serverId }] } : { state, effects: [] };
};

export const serverEvents: EventTable<ServerEventState> = {
  server_invite: serverInvite,
  server_pulse_update: pulse,
  server_updated: serverUpdated,
};
