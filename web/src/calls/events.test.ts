// The calls' live events as one table: an envelope and the state before, in; the state change and
// the effects asked for, out.

import { describe, expect, it } from 'vitest';
import type { EventContext } from '../core/events/types';
import { effectKinds as kinds, eventContext as ctx } from '../core/testing/events';
import { callEvents, type CallEventState } from './events';

function base(over: Partial<CallEventState> = {}): CallEventState {
  return { voiceOccupancy: {}, voiceInitialized: false, incomingCall: null, activeVoiceChannelId: null, ...over };
}

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<CallEventState>;
  context?: Partial<EventContext>;
  state?: (s: CallEventState) => unknown;
  expected?: unknown;
  effects: string[];
}

const ROWS: Array<[string, Row]> = [
  ['voice_channel_update before the first load never cues', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [{ userId: 'bob' }] },
    state: (s) => [s.voiceOccupancy.v1?.length, s.voiceInitialized], expected: [1, true], effects: [] }],
  ['voice_channel_update with a newcomer cues', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [{ userId: 'bob' }] }, before: { voiceInitialized: true }, effects: ['joinCue'] }],
  ['voice_channel_update with someone leaving does not cue', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [] }, before: { voiceInitialized: true, voiceOccupancy: { v1: [{ userId: 'bob' }] } }, effects: [] }],
  ['dm_call_incoming becomes the incoming call and notifies', { event: 'dm_call_incoming', envelope: { payload: { callerId: 'bob', callerUsername: 'bob', channelId: 'dm:bob|me' } },
    state: (s) => s.incomingCall?.channelId, expected: 'dm:bob|me', effects: ['notify:call:dm:bob|me'] }],
  ['dm_call_ended of the active call leaves it', { event: 'dm_call_ended', envelope: { payload: { channelId: 'dm:bob|me' } }, before: { activeVoiceChannelId: 'dm:bob|me', incomingCall: { callerId: 'bob', callerUsername: 'bob', channelId: 'dm:bob|me' } },
    state: (s) => [s.activeVoiceChannelId, s.incomingCall], expected: [null, null], effects: ['closeNotifications', 'leaveCall', 'toast'] }],
  ['dm_call_declined closes its notifications', { event: 'dm_call_declined', envelope: { payload: { channelId: 'dm:x' } }, effects: ['closeNotifications'] }],
  ['voice_join_denied for the active channel clears it', { event: 'voice_join_denied', envelope: { channelId: 'v1' }, before: { activeVoiceChannelId: 'v1' }, state: (s) => s.activeVoiceChannelId, expected: null, effects: [] }],
];

describe('call events', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = callEvents[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(callEvents)));
  });
});
