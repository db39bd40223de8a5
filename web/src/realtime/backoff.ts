// Reconnect delays: exponential from a first delay up to a ceiling, spread by a random share so
// that many clients dropped together do not come back together. The voice socket retries sooner
// and never waits long, because a call is waiting on it.

export interface ReconnectPolicy {
  initialDelayMs: number;
  maxDelayMs: number;
  jitterRatio: number;
}

export const REALTIME_RECONNECT: ReconnectPolicy = { initialDelayMs: 1000, maxDelayMs: 30000, jitterRatio: 0.2 };

export function reconnectPolicyFor(transport: string, policy: ReconnectPolicy = REALTIME_RECONNECT): ReconnectPolicy {
  if (transport !== 'voice') return policy;
  return { ...policy, initialDelayMs: Math.min(policy.initialDelayMs, 250), maxDelayMs: Math.min(policy.maxDelayMs, 3000) };
}

/** The wait before reconnect attempt `attempt` (from 0), for a random fraction `r` in [0, 1]. */
export function nextReconnectDelay(attempt: number, policy: ReconnectPolicy, r: number): number {
  const { initialDelayMs: initial, maxDelayMs: max, jitterRatio } = policy;
  const base = Math.min(initial * 2 ** Math.max(0, attempt), max);
  const jitter = base * jitterRatio * (2 * r - 1);
  return Math.min(max, Math.max(initial, base + jitter));
}
