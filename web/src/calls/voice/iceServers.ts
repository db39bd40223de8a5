// Relay credentials for the call's peer connection, kept for as long as they stay valid and shared
// by every caller while one request is out.

import type { TransportLabel } from './types';

/** Seconds the answer may be reused, from the service's `ttl`. */
export function cacheLifetimeSeconds(ttlRaw: unknown): number {
  const ttl = typeof ttlRaw === 'number' && Number.isFinite(ttlRaw) && ttlRaw > 0 ? ttlRaw : 60;
  const margin = ttl > 600 ? 300 : Math.max(1, Math.floor(ttl * 0.2));
  return Math.max(1, Math.min(ttl - margin, 3600));
}

export function transportLabelOf(servers: readonly RTCIceServer[] | null): TransportLabel {
  if (!servers) return 'stun-only';
  const urls = servers.flatMap((s) => (Array.isArray(s.urls) ? s.urls : [s.urls])).filter((u): u is string => typeof u === 'string');
  return urls.some((u) => u.startsWith('turn:') || u.startsWith('turns:')) ? 'turn' : 'stun-only';
}

export class IceServerCache {
  private value: RTCIceServer[] | null = null;
  private expiresAt = 0;
  private inFlight: Promise<RTCIceServer[]> | null = null;

  constructor(
    private readonly load: () => Promise<{ iceServers: RTCIceServer[]; ttl?: unknown }>,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** The servers, or a rejection when the service refused; callers then use none. */
  get(): Promise<RTCIceServer[]> {
    if (this.value && this.now() < this.expiresAt) return Promise.resolve(this.value);
    if (this.inFlight) return this.inFlight;
    const request = this.load().then((answer) => {
      this.value = answer.iceServers;
      this.expiresAt = this.now() + cacheLifetimeSeconds(answer.ttl) * 1000;
      return answer.iceServers;
    });
    this.inFlight = request;
    const clear = () => {
      if (this.inFlight === request) this.inFlight = null;
    };
    request.then(clear, clear);
    return request;
  }
}
