// What a received gateway frame asks of the client, as a list of actions. Reading a frame has no
// side effects, so every frame the service can send is one row of a table in the tests; the client
// carries the actions out against its socket, its session and its handlers.

import { positiveMs } from './discovery';
import { isJsonObject, Op, readOp, type JsonObject } from './frames';

const PLANNED_REASONS = new Set(['CONNECTION_ROTATION', 'SERVER_DRAINING']);

/** The connection timings a HELLO may change; only the ones it names. */
export interface HelloTimings {
  heartbeatIntervalMs?: number;
  connectionMaxAgeMs?: number;
  resumeTimeoutMs?: number;
}

export type FrameAction =
  /** The frame's sequence number, to be remembered when it is the highest so far. */
  | { kind: 'sequence'; value: unknown }
  /** Take the timings, then identify or resume. */
  | { kind: 'hello'; timings: HelloTimings }
  | { kind: 'heartbeat' }
  | { kind: 'heartbeatAck' }
  /** A new session: everything remembered of the old one goes. */
  | { kind: 'ready'; sequence: unknown; sessionId?: string; resumeToken?: string; journalCursors: unknown }
  /** The old session goes on; cursors, when given, replace ours. */
  | { kind: 'resumed'; journalCursors?: JsonObject }
  | { kind: 'invalidSession' }
  /** The service wants a new connection; `planned` ones (rotation, draining) stay silent. */
  | { kind: 'reconnect'; planned: boolean }
  | { kind: 'commandError'; code: unknown }
  | { kind: 'subscriptionReady'; scope: unknown; cursor: unknown }
  /**
   * An event for the handlers, already flattened. `journal` is the dispatched payload the journal
   * must accept first (repeats after a resume are dropped there); a bare envelope has none.
   */
  | { kind: 'event'; event: JsonObject; journal?: JsonObject };

/** Flattens a nested envelope: the payload's fields over the envelope's, the payload's type. */
export function normaliseEnvelope(envelope: JsonObject): JsonObject {
  const payload = envelope.payload;
  if (!isJsonObject(payload) || typeof payload.type !== 'string' || payload.type === '') return envelope;
  const out: JsonObject = { ...envelope, ...payload, type: payload.type };
  const scope = typeof envelope.scope === 'string' ? envelope.scope : typeof payload.scope === 'string' ? payload.scope : undefined;
  if (scope !== undefined) out.scope = scope;
  else delete out.scope;
  return out;
}

function helloTimings(d: JsonObject): HelloTimings {
  const timings: HelloTimings = {};
  const interval = positiveMs(d.heartbeat_interval);
  const maxAge = positiveMs(d.connection_max_age);
  const resume = positiveMs(d.resume_timeout);
  if (interval !== undefined) timings.heartbeatIntervalMs = interval;
  if (maxAge !== undefined) timings.connectionMaxAgeMs = maxAge;
  if (resume !== undefined) timings.resumeTimeoutMs = resume;
  return timings;
}

/** What a DISPATCH frame asks for: a fresh session, a resumed one, or an event to deliver. */
function handleGatewayDispatch(d: JsonObject, s: unknown, t: unknown): FrameAction {
  if (t === 'READY') {
    const ready: Extract<FrameAction, { kind: 'ready' }> = { kind: 'ready', sequence: s, journalCursors: d.journal_cursors };
    if (typeof d.session_id === 'string') ready.sessionId = d.session_id;
    if (typeof d.resume_token === 'string') ready.resumeToken = d.resume_token;
    return ready;
  }
  if (t === 'RESUMED') return isJsonObject(d.journal_cursors) ? { kind: 'resumed', journalCursors: d.journal_cursors } : { kind: 'resumed' };
  // The event's type comes from the payload; the frame's `t` is not read.
  return { kind: 'event', event: normaliseEnvelope(d), journal: d };
}

/** The actions of one received text; nothing for what is not JSON or not an object. */
export function decodeFrame(data: unknown): FrameAction[] {
  if (typeof data !== 'string') return [];
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return [];
  }
  if (!isJsonObject(value)) return [];
  // Some service builds still send events without a frame around them.
  if (!Object.hasOwn(value, 'op')) return [{ kind: 'event', event: normaliseEnvelope(value) }];
  const actions: FrameAction[] = [{ kind: 'sequence', value: value.s }];
  const d = value.d;
  switch (readOp(value.op)) {
    case Op.HELLO:
      actions.push({ kind: 'hello', timings: isJsonObject(d) ? helloTimings(d) : {} });
      break;
    case Op.HEARTBEAT:
      actions.push({ kind: 'heartbeat' });
      break;
    case Op.DISPATCH:
      actions.push(handleGatewayDispatch(isJsonObject(d) ? d : {}, value.s, value.t));
      break;
    case Op.HEARTBEAT_ACK:
      actions.push({ kind: 'heartbeatAck' });
      break;
    case Op.INVALID_SESSION:
      actions.push({ kind: 'invalidSession' });
      break;
    case Op.RECONNECT:
      actions.push({ kind: 'reconnect', planned: isJsonObject(d) && typeof d.reason === 'string' && PLANNED_REASONS.has(d.reason) });
      break;
    case Op.COMMAND_ERROR:
      actions.push({ kind: 'commandError', code: isJsonObject(d) ? d.code : undefined });
      break;
    case Op.SUBSCRIPTION_READY:
      if (isJsonObject(d)) actions.push({ kind: 'subscriptionReady', scope: d.scope, cursor: d.journal_cursor });
      break;
    default:
      // COMMAND_RESULT is not read; client-side codes from the server and unknown codes are ignored.
      break;
  }
  return actions;
}
