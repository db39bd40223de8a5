import { describe, expect, it } from 'vitest';
import { nextReconnectDelay, reconnectPolicyFor } from './backoff';

// [attempt, lowest, highest] for the chat socket and the voice socket.
const CHAT: Array<[number, number, number]> = [
  [0, 1000, 1200], [1, 1600, 2400], [2, 3200, 4800], [3, 6400, 9600], [4, 12800, 19200], [5, 24000, 30000], [6, 24000, 30000], [40, 24000, 30000],
];
const VOICE: Array<[number, number, number]> = [
  [0, 250, 300], [1, 400, 600], [2, 800, 1200], [3, 1600, 2400], [4, 2400, 3000], [9, 2400, 3000],
];

describe('reconnect delays', () => {
  it.each([
    ['legacy-product', CHAT],
    ['voice', VOICE],
  ] as const)('%s: jitter spans exactly the documented range, and every draw stays inside it', (transport, table) => {
    const policy = reconnectPolicyFor(transport);
    for (const [attempt, low, high] of table) {
      expect(nextReconnectDelay(attempt, policy, 0), `attempt ${attempt}, r = 0`).toBe(low);
      expect(nextReconnectDelay(attempt, policy, 1), `attempt ${attempt}, r = 1`).toBe(high);
      for (let i = 0; i < 50; i++) {
        const delay = nextReconnectDelay(attempt, policy, Math.random());
        expect(delay).toBeGreaterThanOrEqual(low);
        expect(delay).toBeLessThanOrEqual(high);
      }
    }
  });

  it('any transport other than voice keeps the chat policy', () => {
    expect(reconnectPolicyFor('realtime')).toEqual({ initialDelayMs: 1000, maxDelayMs: 30000, jitterRatio: 0.2 });
    expect(reconnectPolicyFor('voice')).toEqual({ initialDelayMs: 250, maxDelayMs: 3000, jitterRatio: 0.2 });
  });
});
