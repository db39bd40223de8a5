// The gateway's frame: a JSON object {op, d, s, t}. Operation codes travel as numbers; the client
// also takes a code's name as text, because some gateway builds write names.

export const Op = {
  DISPATCH: 0,
  HEARTBEAT: 1,
  IDENTIFY: 2,
  PRESENCE_UPDATE: 3,
  RESUME: 6,
  RECONNECT: 7,
  INVALID_SESSION: 9,
  HELLO: 10,
  HEARTBEAT_ACK: 11,
  SUBSCRIBE: 12,
  UNSUBSCRIBE: 13,
  COMMAND: 20,
  COMMAND_RESULT: 21,
  COMMAND_ERROR: 22,
  SUBSCRIPTION_READY: 23,
} as const;

export type OpName = keyof typeof Op;
export type OpCode = (typeof Op)[OpName];

export interface GatewayFrame {
  op: OpCode;
  d?: unknown;
  s?: number | null;
  t?: string | null;
}

const CODES = new Set<number>(Object.values(Op));
const BY_NAME = new Map<string, OpCode>(Object.entries(Op).map(([name, code]) => [name.toLowerCase(), code]));

/** The operation code of a frame's `op`, or undefined for an unknown number or name. */
export function readOp(value: unknown): OpCode | undefined {
  if (typeof value === 'number') return CODES.has(value) ? (value as OpCode) : undefined;
  if (typeof value === 'string') return BY_NAME.get(value.trim().toLowerCase());
  return undefined;
}

/** Codes and reasons of the closes the client makes itself. */
export const ClientClose = {
  destroyed: { code: 1000, reason: 'client destroyed' },
  heartbeatTimeout: { code: 4000, reason: 'heartbeat timeout' },
  connectTimeout: { code: 4001, reason: 'connect timeout' },
  heartbeatSendFailed: { code: 4002, reason: 'heartbeat send failed' },
  reconnectRequested: { code: 4015, reason: 'gateway reconnect requested' },
} as const;

export type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isSafeCursor(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}
