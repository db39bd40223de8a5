import type { FrameLogEntry, GatewaySettings } from './hub';

type Target = { userId?: string; sessionId?: string; connectionId?: number; path?: string };

/** The gateway's test controls over HTTP (the control port's /gateway/* requests). */
export class GatewayControl {
  constructor(private readonly controlOrigin: string) {}

  private async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'Content-Type': 'application/json' };
    }
    const response = await fetch(`${this.controlOrigin}${path}`, init);
    if (!response.ok) throw new Error(`fake gateway control ${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  publish(scope: string, type: string, data: Record<string, unknown> = {}, options: { toUserIds?: string[]; exceptUserIds?: string[]; ephemeral?: boolean } = {}) {
    return this.call<{ eventId: string; sequence: number }>('POST', '/gateway/publish', { scope, type, data, ...options });
  }
  /** Ends connections without a close frame, or with `code` when given. */
  drop(target: Target & { code?: number; reason?: string } = {}) {
    return this.call<{ dropped: number }>('POST', '/gateway/drop', target);
  }
  redeliver(eventId: string, options: { newId?: boolean; userId?: string } = {}) {
    return this.call<{ delivered: number; eventId: string }>('POST', '/gateway/redeliver', { eventId, ...options });
  }
  withholdAcks(withhold: boolean, userId?: string) {
    return this.call('POST', '/gateway/acks', userId === undefined ? { withhold } : { withhold, userId });
  }
  raw(frame: unknown, target: Target = {}) {
    return this.call<{ sent: number }>('POST', '/gateway/raw', typeof frame === 'string' ? { ...target, text: frame } : { ...target, frame });
  }
  reconnect(reason: string, target: Target = {}) {
    return this.call<{ sent: number }>('POST', '/gateway/reconnect', { ...target, reason });
  }
  /** Forgets sessions so their next RESUME is refused; `live` also tells connected clients now. */
  invalidate(options: { userId?: string; live?: boolean } = {}) {
    return this.call('POST', '/gateway/invalidate', options);
  }
  settings(settings: Partial<GatewaySettings>) {
    return this.call<GatewaySettings>('POST', '/gateway/settings', settings);
  }
  frames(options: { since?: number; userId?: string } = {}) {
    const query = new URLSearchParams();
    if (options.since !== undefined) query.set('since', String(options.since));
    if (options.userId) query.set('userId', options.userId);
    return this.call<FrameLogEntry[]>('GET', `/gateway/frames?${query.toString()}`);
  }
  connections() {
    return this.call<Array<{ connectionId: number; userId: string; path: string; sessionId: string; scopes: string[]; presence: string; focusedDmUserId: string }>>(
      'GET', '/gateway/connections');
  }
}
