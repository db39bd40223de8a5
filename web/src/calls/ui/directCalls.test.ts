import { describe, expect, it } from 'vitest';
import { callRestore, callTones, parseDirectCallState, type ToneInputs } from './directCalls';

const CALL = 'dm:a|b';
const base: ToneInputs = { activeId: CALL, outgoingId: CALL, answeredId: null, partnerJoined: false, incoming: false };

describe('call tones', () => {
  it.each([
    ['my call, nobody answered yet', {}, { outgoing: true, incoming: false }],
    ['the other side joined', { partnerJoined: true }, { outgoing: false, incoming: false }],
    ['a call I answered here', { outgoingId: null, answeredId: CALL }, { outgoing: false, incoming: false }],
    ['a call someone else started', { outgoingId: null }, { outgoing: false, incoming: false }],
    ['my call ended', { activeId: null }, { outgoing: false, incoming: false }],
    ['a server voice channel', { activeId: 'c1', outgoingId: 'c1' }, { outgoing: false, incoming: false }],
    ['a call ringing for me', { activeId: null, outgoingId: null, incoming: true }, { outgoing: false, incoming: true }],
  ] as const)('%s', (_, change, expected) => {
    expect(callTones({ ...base, ...change })).toEqual(expected);
  });
});

describe('the call state found at start', () => {
  const active = { activeCall: { channelId: CALL, otherUserId: 'b' } };
  const ringing = { incomingCall: { channelId: CALL, callerId: 'b', callerUsername: 'Bob' } };
  it.each([
    ['a running call while looking', active, true, { kind: 'join', channelId: CALL, otherUserId: 'b' }],
    ['a running call while away', active, false, null],
    ['a ringing call', ringing, false, { kind: 'offer', call: ringing.incomingCall }],
    ['both: the running one wins', { ...active, ...ringing }, true, { kind: 'join', channelId: CALL, otherUserId: 'b' }],
    ['nothing', {}, true, null],
    ['an answer that is no object', 'oops', true, null],
    ['a ringing call without its caller', { incomingCall: { channelId: CALL } }, true, null],
  ] as const)('%s', (_, json, active_, expected) => {
    expect(callRestore(parseDirectCallState(json), active_)).toEqual(expected);
  });
});
