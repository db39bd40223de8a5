// The call engine's REST calls: relay credentials, the occupancy snapshot, the member's direct
// calls and the state of a recording being processed.

import { defineCall, runCall } from '../../core/api';
import { isObject, list } from '../../core/records/fields';

export interface TurnCredentials {
  iceServers: RTCIceServer[];
  ttl?: unknown;
}

const calls = {
  turnCredentials: defineCall<void, TurnCredentials>({
    method: 'GET', path: () => '/voice/turn-credentials', timeoutMs: 10_000, failure: { kind: 'status', key: 'apiErr.turnCredentials' },
    answer: (json) => {
      const raw = isObject(json) ? json : {};
      return { iceServers: list(raw.iceServers).filter(isObject) as unknown as RTCIceServer[], ttl: raw.ttl };
    },
  }),
  voiceState: defineCall<void, Record<string, unknown>>({
    method: 'GET', path: () => '/voice-state', timeoutMs: 10_000, failure: { kind: 'soft', value: () => ({}) },
    answer: (json) => (isObject(json) ? json : {}),
  }),
  dmCallState: defineCall<void, unknown>({
    method: 'GET', path: () => '/dm/call-state', cache: 'no-store', timeoutMs: 10_000, failure: { kind: 'soft', value: () => ({}) },
    answer: (json) => json,
  }),
  recording: defineCall<{ id: string }, { gone: boolean; status: string }>({
    method: 'GET', path: (a) => `/recordings/${encodeURIComponent(a.id)}`, cache: 'no-store', timeoutMs: 10_000,
    failure: {
      kind: 'custom',
      handle: async (response) => {
        if (response.status === 404) return { gone: true, status: '' };
        throw new Error(`recording poll failed: ${response.status}`);
      },
    },
    answer: (json) => ({ gone: false, status: isObject(json) && typeof json.status === 'string' ? json.status : '' }),
  }),
};

export const fetchTurnCredentials = (): Promise<TurnCredentials> => runCall(calls.turnCredentials, undefined);

/** The service's occupancy body as it came; an empty object when the answer is not OK. */
export const fetchVoiceState = (): Promise<Record<string, unknown>> => runCall(calls.voiceState, undefined);

/** The direct call the member is in and the one ringing for them; an answer that is not OK counts as none. */
export const fetchDmCallState = (): Promise<unknown> => runCall(calls.dmCallState, undefined);

export const fetchRecording = (id: string): Promise<{ gone: boolean; status: string }> => runCall(calls.recording, { id });
