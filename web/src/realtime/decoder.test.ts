import { describe, expect, it } from 'vitest';
import { decodeFrame, normaliseEnvelope, type FrameAction } from './decoder';

const text = (frame: unknown) => JSON.stringify(frame);

describe('frame decoder', () => {
  it.each<[string, unknown, FrameAction[]]>([
    ['a text that is not JSON', '{not json', []],
    ['a JSON value that is not an object', '[1, 2]', []],
    ['JSON null', 'null', []],
    ['binary data', new ArrayBuffer(4), []],
    ['an unknown op: only its sequence counts', text({ op: 99, s: 5, d: {} }), [{ kind: 'sequence', value: 5 }]],
    ['an unknown op name', text({ op: 'nonsense' }), [{ kind: 'sequence', value: undefined }]],
    ['a client-side op sent by the service', text({ op: 2, d: {} }), [{ kind: 'sequence', value: undefined }]],
    ['COMMAND_RESULT, which is not read', text({ op: 21, s: 3, d: { ok: true } }), [{ kind: 'sequence', value: 3 }]],
    ['HELLO with timings, only the valid ones taken and truncated', text({ op: 10, d: { heartbeat_interval: 1500.9, connection_max_age: -1, resume_timeout: 'x' } }),
      [{ kind: 'sequence', value: undefined }, { kind: 'hello', timings: { heartbeatIntervalMs: 1500 } }]],
    ['HELLO by name, in any case, without a payload', text({ op: ' Hello ' }), [{ kind: 'sequence', value: undefined }, { kind: 'hello', timings: {} }]],
    ['HELLO with every timing', text({ op: 10, d: { heartbeat_interval: 4000, connection_max_age: 60000, resume_timeout: 9000 } }),
      [{ kind: 'sequence', value: undefined }, { kind: 'hello', timings: { heartbeatIntervalMs: 4000, connectionMaxAgeMs: 60000, resumeTimeoutMs: 9000 } }]],
    ['HEARTBEAT', text({ op: 1 }), [{ kind: 'sequence', value: undefined }, { kind: 'heartbeat' }]],
    ['HEARTBEAT_ACK', text({ op: 11 }), [{ kind: 'sequence', value: undefined }, { kind: 'heartbeatAck' }]],
    ['INVALID_SESSION', text({ op: 9, d: { resumable: false } }), [{ kind: 'sequence', value: undefined }, { kind: 'invalidSession' }]],
    ['RECONNECT for a rotation', text({ op: 7, d: { reason: 'CONNECTION_ROTATION' } }), [{ kind: 'sequence', value: undefined }, { kind: 'reconnect', planned: true }]],
    ['RECONNECT for draining', text({ op: 7, d: { reason: 'SERVER_DRAINING' } }), [{ kind: 'sequence', value: undefined }, { kind: 'reconnect', planned: true }]],
    ['RECONNECT for anything else', text({ op: 7, d: { reason: 'MAINTENANCE' } }), [{ kind: 'sequence', value: undefined }, { kind: 'reconnect', planned: false }]],
    ['RECONNECT without a payload', text({ op: 7 }), [{ kind: 'sequence', value: undefined }, { kind: 'reconnect', planned: false }]],
    ['COMMAND_ERROR with a code', text({ op: 22, d: { code: 'not a member' } }), [{ kind: 'sequence', value: undefined }, { kind: 'commandError', code: 'not a member' }]],
    ['COMMAND_ERROR without a payload', text({ op: 22 }), [{ kind: 'sequence', value: undefined }, { kind: 'commandError', code: undefined }]],
    ['SUBSCRIPTION_READY', text({ op: 23, d: { scope: 'channel:c', journal_cursor: 12 } }),
      [{ kind: 'sequence', value: undefined }, { kind: 'subscriptionReady', scope: 'channel:c', cursor: 12 }]],
    ['SUBSCRIPTION_READY without a payload', text({ op: 23 }), [{ kind: 'sequence', value: undefined }]],
    ['READY with a session', text({ op: 0, t: 'READY', s: 1, d: { session_id: 's', resume_token: 't', journal_cursors: { x: 2 } } }),
      [{ kind: 'sequence', value: 1 }, { kind: 'ready', sequence: 1, sessionId: 's', resumeToken: 't', journalCursors: { x: 2 } }]],
    ['READY whose session fields are not text', text({ op: 0, t: 'READY', d: { session_id: 4, resume_token: null } }),
      [{ kind: 'sequence', value: undefined }, { kind: 'ready', sequence: undefined, journalCursors: undefined }]],
    ['RESUMED with cursors', text({ op: 0, t: 'RESUMED', d: { journal_cursors: { y: 2 } } }),
      [{ kind: 'sequence', value: undefined }, { kind: 'resumed', journalCursors: { y: 2 } }]],
    ['RESUMED without cursors keeps ours', text({ op: 0, t: 'RESUMED', d: { journal_cursors: [1] } }), [{ kind: 'sequence', value: undefined }, { kind: 'resumed' }]],
    ['a dispatched event, typed by its payload and not by t', text({ op: 0, t: 'OTHER', s: 7, d: { type: 'typing', channel_id: 'c', event_id: 'e1' } }),
      [{ kind: 'sequence', value: 7 }, { kind: 'event', event: { type: 'typing', channel_id: 'c', event_id: 'e1' }, journal: { type: 'typing', channel_id: 'c', event_id: 'e1' } }]],
    ['a dispatched nested event: flattened for the handlers, as sent for the journal', text({ op: 0, d: { event_id: 'e2', payload: { type: 'message', message: { id: 'm' } } } }),
      [{ kind: 'sequence', value: undefined }, {
        kind: 'event',
        event: { event_id: 'e2', type: 'message', message: { id: 'm' }, payload: { type: 'message', message: { id: 'm' } } },
        journal: { event_id: 'e2', payload: { type: 'message', message: { id: 'm' } } },
      }]],
    ['a dispatch whose payload is no object', text({ op: 0, d: 'x' }), [{ kind: 'sequence', value: undefined }, { kind: 'event', event: {}, journal: {} }]],
    ['a bare envelope: an event that bypasses the journal', text({ type: 'message', message: { id: 'plain' }, event_id: 'e3' }),
      [{ kind: 'event', event: { type: 'message', message: { id: 'plain' }, event_id: 'e3' } }]],
  ])('%s', (_name, data, actions) => {
    expect(decodeFrame(data)).toEqual(actions);
  });

  it('reads an op given by name the same as by number', () => {
    expect(decodeFrame(text({ op: 'dispatch', t: 'READY', d: {} }))).toEqual(decodeFrame(text({ op: 0, t: 'READY', d: {} })));
  });
});

describe('envelope normalisation', () => {
  it.each([
    ['a flat envelope', { type: 'a', x: 1 }, { type: 'a', x: 1 }],
    ['a nested payload over the envelope', { scope: 's', x: 1, y: 1, payload: { type: 'b', y: 2 } }, { scope: 's', x: 1, y: 2, type: 'b', payload: { type: 'b', y: 2 } }],
    ['the payload\'s scope when the envelope has none', { payload: { type: 'b', scope: 'p' } }, { type: 'b', scope: 'p', payload: { type: 'b', scope: 'p' } }],
    ['a direct-message payload without a type', { type: 'dm_message', payload: { id: 'm' }, participants: ['a', 'b'] }, { type: 'dm_message', payload: { id: 'm' }, participants: ['a', 'b'] }],
  ])('normalises %s', (_name, envelope, expected) => {
    expect(normaliseEnvelope(envelope)).toEqual(expected);
  });
});
