// The gateway's wire format as the service speaks it. Kept apart from the client's own table on
// purpose: a fake that borrowed the client's codes would agree with any mistake in them.

export const OP = {
  dispatch: 0,
  heartbeat: 1,
  identify: 2,
  presenceUpdate: 3,
  resume: 6,
  reconnect: 7,
  invalidSession: 9,
  hello: 10,
  heartbeatAck: 11,
  subscribe: 12,
  unsubscribe: 13,
  command: 20,
  commandResult: 21,
  commandError: 22,
  subscriptionReady: 23,
} as const;

export const GATEWAY_SOCKET_PATHS = ['/api/gateway/connect', '/api/gateway/realtime/connect', '/api/gateway/voice/connect'] as const;

export interface Frame {
  op: number;
  d?: unknown;
  s?: number;
  t?: string;
}

export type Json = Record<string, unknown>;

export function isJson(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}
