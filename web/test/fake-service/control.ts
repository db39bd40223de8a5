import type { FaultRule } from './faults';
import { GatewayControl } from './gateway/control';
import type { LogEntry } from './service';
import type { Seed } from './store';

/** The test controls over HTTP, for tests that did not start the service themselves. */
export class FakeControl {
  readonly gateway: GatewayControl;

  constructor(readonly controlOrigin: string) {
    this.gateway = new GatewayControl(controlOrigin);
  }

  private async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'Content-Type': 'application/json' };
    }
    const response = await fetch(`${this.controlOrigin}${path}`, init);
    if (!response.ok) throw new Error(`fake service control ${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  reset(): Promise<unknown> {
    return this.call('POST', '/reset');
  }
  seed(seed: Seed): Promise<{ users: Record<string, string>; servers: Record<string, string> }> {
    return this.call('POST', '/seed', seed);
  }
  fault(rule: FaultRule): Promise<{ id: number }> {
    return this.call('POST', '/faults', rule);
  }
  clearFaults(): Promise<unknown> {
    return this.call('DELETE', '/faults');
  }
  log(options: { since?: number; path?: string } = {}): Promise<LogEntry[]> {
    const query = new URLSearchParams();
    if (options.since !== undefined) query.set('since', String(options.since));
    if (options.path) query.set('path', options.path);
    return this.call('GET', `/log?${query.toString()}`);
  }
  /** What `GET /api/voice-state` reports for a channel, so a published occupancy is not undone by a re-read. */
  voiceOccupancy(channelId: string, participants: Array<Record<string, unknown>>): Promise<unknown> {
    return this.call('POST', '/voice/occupancy', { channelId, participants });
  }
  state(): Promise<{ users: unknown[]; sessions: Array<{ token: string; userId: string }>; servers: unknown[] }> {
    return this.call('GET', '/state');
  }
}
