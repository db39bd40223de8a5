// Gateway discovery and tickets: where and how the realtime sockets connect, and the one-time
// ticket that signs a socket in. Both go through the HTTP layer, so a refused ticket ends the
// session exactly as a refused REST call does.

import { defineCall, runCall } from '../core/api/request';
import { SOCKET_ORIGIN_SETTINGS } from '../core/config';
import { serviceOrigin } from '../core/http/origin';
import { sessionRevoked } from '../core/http/session';
import { translate } from '../core/http/translate';
import { isJsonObject, type JsonObject } from './frames';

export interface GatewayTransportEntry {
  url: string;
  optional?: boolean;
  onDemand?: boolean;
}

export type TransportName = 'product' | 'realtime' | 'voice' | 'events' | 'whiteboard' | 'bot';

export interface GatewayDiscovery {
  protocolVersion: string;
  encoding: string;
  heartbeatIntervalMs: number;
  heartbeatTimeoutMs: number;
  connectionMaxAgeMs: number;
  resumeTimeoutMs: number;
  resumeSupported: boolean;
  transports: { product: GatewayTransportEntry } & Partial<Record<Exclude<TransportName, 'product'>, GatewayTransportEntry>>;
}

export const GATEWAY_PATHS = {
  product: '/api/gateway/connect',
  realtime: '/api/gateway/realtime/connect',
  voice: '/api/gateway/voice/connect',
  whiteboard: '/api/gateway/whiteboard/connect',
} as const;

/** What the client uses until the service has told it otherwise. */
export const DEFAULT_GATEWAY_DISCOVERY: GatewayDiscovery = Object.freeze({
  protocolVersion: '1',
  encoding: 'json',
  heartbeatIntervalMs: 4000,
  heartbeatTimeoutMs: 10000,
  connectionMaxAgeMs: 330000,
  resumeTimeoutMs: 120000,
  resumeSupported: false,
  transports: {
    product: { url: GATEWAY_PATHS.product },
    realtime: { url: GATEWAY_PATHS.realtime },
    voice: { url: GATEWAY_PATHS.voice, onDemand: true },
  },
});

const TIMEOUT_MS = 8000;
const ABSOLUTE = /^(wss?|https?):\/\//i;
const INSECURE = /^(ws|http):\/\//i;

/** A positive finite number, cut to an integer; anything else is absent. */
export function positiveMs(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.trunc(value) : undefined;
}

function transportOf(value: unknown): GatewayTransportEntry | undefined {
  if (!isJsonObject(value) || typeof value.url !== 'string' || value.url.trim() === '') return undefined;
  const entry: GatewayTransportEntry = { url: value.url.trim() };
  if (typeof value.optional === 'boolean') entry.optional = value.optional;
  if (typeof value.on_demand === 'boolean') entry.onDemand = value.on_demand;
  return entry;
}

export interface DiscoveryContext {
  /** The page's own protocol: an https page cannot open a ws: socket. */
  pageProtocol?: string;
}

/**
 * The client's form of a discovery document, or an error. A document that would send an https page
 * to a plain ws: endpoint is refused as a whole: the browser would block that socket anyway, and
 * silently, so the previous (working) record is the better choice.
 */
export function validateGatewayDiscovery(body: unknown, context: DiscoveryContext = {}): GatewayDiscovery {
  if (!isJsonObject(body)) throw new Error('gateway discovery must be an object');
  const version = body.protocol_version === undefined ? '' : String(body.protocol_version);
  const encoding = body.encoding === undefined ? '' : String(body.encoding);
  const times = {
    heartbeatIntervalMs: positiveMs(body.heartbeat_interval_ms),
    heartbeatTimeoutMs: positiveMs(body.heartbeat_timeout_ms),
    connectionMaxAgeMs: positiveMs(body.connection_max_age_ms),
    resumeTimeoutMs: positiveMs(body.resume_timeout_ms),
  };
  const wire: JsonObject = isJsonObject(body.transports) ? body.transports : {};
  const product = transportOf(wire.product);
  if (version !== '1' || encoding !== 'json' || Object.values(times).some((t) => t === undefined)
    || typeof body.resume_supported !== 'boolean' || !product) {
    throw new Error('gateway discovery is incomplete');
  }
  const transports: GatewayDiscovery['transports'] = { product };
  for (const name of ['realtime', 'voice', 'events', 'whiteboard', 'bot'] as const) {
    const entry = transportOf(wire[name]);
    if (entry) transports[name] = entry;
  }
  if (context.pageProtocol === 'https:' && Object.values(transports).some((t) => INSECURE.test(t.url))) {
    throw new Error('gateway discovery names an insecure endpoint for a secure page');
  }
  return {
    protocolVersion: version,
    encoding,
    heartbeatIntervalMs: times.heartbeatIntervalMs!,
    heartbeatTimeoutMs: times.heartbeatTimeoutMs!,
    connectionMaxAgeMs: times.connectionMaxAgeMs!,
    resumeTimeoutMs: times.resumeTimeoutMs!,
    resumeSupported: body.resume_supported,
    transports,
  };
}

function pageProtocol(): string | undefined {
  return typeof location === 'undefined' ? undefined : location.protocol;
}

async function ticketFailure(response: Response): Promise<never> {
  if (response.status === 401 || response.status === 403) throw sessionRevoked();
  throw new Error(translate('apiErr.wsTicketConnect', { status: response.status }));
}

function ticketOf(json: unknown): string {
  const ticket = isJsonObject(json) ? json.ticket : undefined;
  if (typeof ticket !== 'string' || ticket === '') throw new Error(translate('apiErr.wsTicketMissing'));
  return ticket;
}

export interface WhiteboardTicket {
  ticket: string;
  expiresIn: number;
  gatewayUrl: string;
}

/** The gateway's REST calls, rows of the HTTP layer's call table. */
export const gatewayCalls = {
  discovery: defineCall<{ pageProtocol?: string | undefined }, GatewayDiscovery>({
    method: 'GET', path: () => '/gateway', cache: 'no-store', timeoutMs: TIMEOUT_MS,
    failure: { kind: 'status', key: 'apiErr.realtimeConfigFetch' },
    answer: (json, a) => validateGatewayDiscovery(json, a.pageProtocol === undefined ? {} : { pageProtocol: a.pageProtocol }),
  }),
  ticket: defineCall<void, string>({
    method: 'POST', path: () => '/gateway/ticket', cache: 'no-store', timeoutMs: TIMEOUT_MS,
    failure: { kind: 'custom', handle: ticketFailure },
    answer: ticketOf,
  }),
  whiteboardTicket: defineCall<{ channelId: string; hostUserId: string; screenShareSessionId: string | null | undefined }, WhiteboardTicket>({
    method: 'POST', path: () => '/gateway/whiteboard/ticket', cache: 'no-store', timeoutMs: TIMEOUT_MS,
    body: (a) => ({ channelId: a.channelId, hostUserId: a.hostUserId, screenShareSessionId: a.screenShareSessionId ?? '' }),
    failure: { kind: 'custom', handle: ticketFailure },
    answer: (json) => {
      const ticket = ticketOf(json);
      const body = json as JsonObject;
      const gatewayUrl = typeof body.gatewayUrl === 'string' && body.gatewayUrl.trim() !== '' ? body.gatewayUrl : GATEWAY_PATHS.whiteboard;
      return { ticket, expiresIn: typeof body.expiresIn === 'number' && Number.isFinite(body.expiresIn) ? body.expiresIn : 60, gatewayUrl };
    },
  }),
};

export function fetchGatewayDiscovery(): Promise<GatewayDiscovery> {
  return runCall(gatewayCalls.discovery, { pageProtocol: pageProtocol() });
}

export function fetchGatewayTicket(): Promise<string> {
  return runCall(gatewayCalls.ticket, undefined);
}

export function fetchWhiteboardTicket(channelId: string, hostUserId: string, screenShareSessionId?: string | null): Promise<WhiteboardTicket> {
  return runCall(gatewayCalls.whiteboardTicket, { channelId, hostUserId, screenShareSessionId });
}

/** A socket address: the endpoint as it is when absolute, else a path on `base`, with the query. */
export function buildGatewaySocketUrl(endpoint: string, ticket: string, base: string, canaryId?: string): string {
  const trimmed = endpoint.trim();
  const url = ABSOLUTE.test(trimmed) ? new URL(trimmed) : new URL(trimmed.startsWith('/') ? trimmed : `/${trimmed}`, base);
  if (url.protocol === 'https:') url.protocol = 'wss:';
  else if (url.protocol === 'http:') url.protocol = 'ws:';
  url.searchParams.set('v', '1');
  url.searchParams.set('encoding', 'json');
  url.searchParams.set('ticket', ticket);
  if (canaryId) url.searchParams.set('realtime_canary', canaryId);
  return url.href;
}

export interface SocketOriginSettings {
  publicBaseUrl: string;
  apiUrl: string;
  fallbackBaseUrl: string;
  fallbackSwitch: string;
}

function clean(value: string): string {
  return value.trim().replace(/\/+$/, '');
}

function primaryBase(settings: SocketOriginSettings, origin: string): string {
  return clean(settings.publicBaseUrl) || clean(settings.apiUrl) || clean(origin);
}

export function originFallbackEnabled(settings: SocketOriginSettings = SOCKET_ORIGIN_SETTINGS, origin: string = serviceOrigin()): boolean {
  const fallback = clean(settings.fallbackBaseUrl);
  return settings.fallbackSwitch.trim().toLowerCase() === 'true' && fallback !== '' && fallback !== primaryBase(settings, origin);
}

function socketOrigin(base: string, path: string): string {
  const origin = base.replace(/^http(s?):/i, (_m, s: string) => `ws${s}:`);
  return `${origin}${path.startsWith('/') ? '' : '/'}${path}`;
}

/** The socket addresses for a path: the primary origin, then the fallback origin when it is on. */
export function socketOriginCandidates(path: string, settings: SocketOriginSettings = SOCKET_ORIGIN_SETTINGS, origin: string = serviceOrigin()): string[] {
  const list = [socketOrigin(primaryBase(settings, origin), path)];
  if (originFallbackEnabled(settings, origin)) list.push(socketOrigin(clean(settings.fallbackBaseUrl), path));
  return list;
}
