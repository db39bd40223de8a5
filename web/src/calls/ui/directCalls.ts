// Direct calls between two members: which tone rings, and what the service's call state found at
// start asks of the shell (join the call that runs, or show the one ringing).

import { isObject } from '../../core/records/fields';
import type { IncomingCall } from '../../core/records/voice';

export interface DirectCallState {
  activeCall: { channelId: string; otherUserId: string } | null;
  incomingCall: IncomingCall | null;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The service's answer as the shell reads it; anything unreadable counts as no call. */
export function parseDirectCallState(json: unknown): DirectCallState {
  const raw = isObject(json) ? json : {};
  const active = isObject(raw.activeCall) ? raw.activeCall : null;
  const incoming = isObject(raw.incomingCall) ? raw.incomingCall : null;
  return {
    activeCall: active && str(active.channelId) && str(active.otherUserId) ? { channelId: str(active.channelId), otherUserId: str(active.otherUserId) } : null,
    incomingCall: incoming && str(incoming.channelId) && str(incoming.callerId)
      ? { channelId: str(incoming.channelId), callerId: str(incoming.callerId), callerUsername: str(incoming.callerUsername) }
      : null,
  };
}

export type CallRestore =
  | { kind: 'join'; channelId: string; otherUserId: string }
  | { kind: 'offer'; call: IncomingCall }
  | null;

/** A call that still runs is joined again only while the member is looking; else a ringing one is offered. */
export function callRestore(state: DirectCallState, appActive: boolean): CallRestore {
  if (state.activeCall && appActive) return { kind: 'join', ...state.activeCall };
  if (state.incomingCall) return { kind: 'offer', call: state.incomingCall };
  return null;
}

export interface ToneInputs {
  /** The call the member is in or joining. */
  activeId: string | null;
  /** The direct call this page started, and the one it answered. */
  outgoingId: string | null;
  answeredId: string | null;
  partnerJoined: boolean;
  incoming: boolean;
}

/** The outgoing tone waits with the caller until the other side is there; the incoming one rings while offered. */
export function callTones(i: ToneInputs): { outgoing: boolean; incoming: boolean } {
  const waiting = !!i.activeId && i.activeId.startsWith('dm:') && i.activeId === i.outgoingId && i.answeredId !== i.activeId && !i.partnerJoined;
  return { outgoing: waiting, incoming: i.incoming };
}
