// The realtime canary: a stable random id per browser that lets the service send some clients to a
// new gateway build. Connections that keep dying soon after opening switch the canary off for a
// while, so a bad build never keeps a member offline.

export const CANARY_STORAGE_KEY = 'quorvale.realtimeCanary.v1';
export const CANARY_PROTOCOL_PREFIX = 'quorvale-realtime-canary.';

const CANARY_ID = /^[a-f0-9]{32}$/;

export interface CanaryRandom {
  bytes(count: number): Uint8Array;
  fraction(): number;
}

let pageLoadId: string | null = null;

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The browser's canary id: the stored one when valid, else a new one that is stored. */
export function realtimeCanaryId(storage: Storage | null, random: CanaryRandom): string {
  try {
    if (!storage) throw new Error('no storage');
    const stored = storage.getItem(CANARY_STORAGE_KEY)?.trim() ?? '';
    if (CANARY_ID.test(stored)) return stored;
    const made = hex(random.bytes(16));
    storage.setItem(CANARY_STORAGE_KEY, made);
    return made;
  } catch {
    // Without storage the id still has to stay the same for this page load.
    pageLoadId ??= Array.from({ length: 4 }, () => Math.floor(random.fraction() * 0x1_0000_0000).toString(16).padEnd(8, '0'))
      .join('')
      .slice(0, 32);
    return pageLoadId;
  }
}

/** Forgets the id made without storage; for tests. */
export function forgetPageLoadCanaryId(): void {
  pageLoadId = null;
}

export class RealtimeCanaryCircuitBreaker {
  readonly failureThreshold = 2;
  readonly healthyUptimeMs = 30_000;
  readonly cooldownMs = 300_000;
  consecutiveFastFailures = 0;
  fallbackUntil = 0;

  constructor(
    private readonly now: () => number,
    private readonly log: (message: string, details: Record<string, unknown>) => void = () => undefined,
  ) {}

  allowsCanary(): boolean {
    return this.now() >= this.fallbackUntil;
  }

  recordCanaryClosed(uptimeMs: number): void {
    if (uptimeMs >= this.healthyUptimeMs) {
      this.consecutiveFastFailures = 0;
      return;
    }
    this.consecutiveFastFailures += 1;
    if (this.consecutiveFastFailures >= this.failureThreshold) {
      this.consecutiveFastFailures = 0;
      this.fallbackUntil = this.now() + this.cooldownMs;
      this.log('[ws] realtime replica fallback enabled', { uptimeMs });
    }
  }
}
