// The servers' live events as one table: an envelope and the state before, in; the state change
// and the effects asked for, out.

import { describe, expect, it } from 'vitest';
import type { EventContext } from '../core/events/types';
import { effectKinds as kinds, eventContext as ctx } from '../core/testing/events';
import { NO_ACTIVITY } from '../core/records/server';
import { serverEvents, type ServerEventState } from './events';

function base(over: Partial<ServerEventState> = {}): ServerEventState {
  return { nav: { selectedServerId: null }, serverStats: {}, serverActivity: NO_ACTIVITY, voiceOccupancy: {}, ...over };
}

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<ServerEventState>;
  context?: Partial<EventContext>;
  state?: (s: ServerEventState) => unknown;
  expected?: unknown;
  effects: string[];
}

const ROWS: Array<[string, Row]> = [
  ['server_invite asks before opening the invite', { event: 'server_invite', envelope: { token: 'tok', from: { id: 'bob', username: 'bob' }, server: { name: 'Moon' } }, effects: ['confirmInvite'] }],
  ['server_invite from a muted conversation is ignored', { event: 'server_invite', envelope: { token: 'tok', from: { id: 'bob' } }, context: { mutedDMUserIds: new Set(['bob']) }, effects: [] }],
  ['server_pulse_update with people in voice refreshes occupancy', { event: 'server_pulse_update', envelope: { serverId: 's1', stats: { voiceCount: 2 } }, effects: ['serverStats', 'refreshVoice'] }],
  ['server_pulse_update for the open server gives its list, loaded, as the service ranks it',
    { event: 'server_pulse_update', envelope: { serverId: 's1', stats: {}, activity: [{ userId: 'bob', username: 'bob', messageCount: 3 }] },
      before: { nav: { selectedServerId: 's1' }, serverActivity: { serverId: 's1', status: 'failed', entries: [] } },
      state: (s) => [s.serverActivity.serverId, s.serverActivity.status, s.serverActivity.entries.map((e) => e.messages)], expected: ['s1', 'loaded', [3]], effects: ['serverStats'] }],
  ['server_updated re-reads the server', { event: 'server_updated', envelope: { serverId: 's1' }, effects: ['reread:server'] }],
];

describe('server events', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = serverEvents[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(serverEvents)));
  });
});
