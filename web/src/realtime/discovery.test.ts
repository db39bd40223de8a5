import { afterEach, describe, expect, it, vi } from 'vitest';
import { SESSION_REVOKED_EVENT } from '../core/http/session';
import {
  buildGatewaySocketUrl,
  fetchGatewayDiscovery,
  fetchGatewayTicket,
  fetchWhiteboardTicket,
  socketOriginCandidates,
  validateGatewayDiscovery,
  type SocketOriginSettings,
} from './discovery';

const DOC = {
  protocol_version: '1',
  encoding: 'json',
  heartbeat_interval_ms: 4500.7,
  heartbeat_timeout_ms: 9000,
  connection_max_age_ms: 300000,
  resume_timeout_ms: 60000,
  resume_supported: true,
  transports: { product: { url: '/api/gateway/connect' }, voice: { url: 'wss://voice.example/api/gateway/voice/connect', on_demand: true, optional: 'yes' } },
};

describe('discovery document', () => {
  it('takes a complete document, cutting times to integers and keeping only boolean flags', () => {
    expect(validateGatewayDiscovery(DOC)).toEqual({
      protocolVersion: '1', encoding: 'json', heartbeatIntervalMs: 4500, heartbeatTimeoutMs: 9000, connectionMaxAgeMs: 300000,
      resumeTimeoutMs: 60000, resumeSupported: true,
      transports: { product: { url: '/api/gateway/connect' }, voice: { url: 'wss://voice.example/api/gateway/voice/connect', onDemand: true } },
    });
  });

  it.each([
    ['an array', [], 'gateway discovery must be an object'],
    ['null', null, 'gateway discovery must be an object'],
    ['resume_supported as text', { ...DOC, resume_supported: 'true' }, 'gateway discovery is incomplete'],
    ['a heartbeat interval of 0', { ...DOC, heartbeat_interval_ms: 0 }, 'gateway discovery is incomplete'],
    ['a negative heartbeat interval', { ...DOC, heartbeat_interval_ms: -5 }, 'gateway discovery is incomplete'],
    ['no resume time-out', { ...DOC, resume_timeout_ms: undefined }, 'gateway discovery is incomplete'],
    ['version 2', { ...DOC, protocol_version: 2 }, 'gateway discovery is incomplete'],
    ['another encoding', { ...DOC, encoding: 'etf' }, 'gateway discovery is incomplete'],
    ['a blank product url', { ...DOC, transports: { product: { url: '  ' } } }, 'gateway discovery is incomplete'],
    ['no transports', { ...DOC, transports: undefined }, 'gateway discovery is incomplete'],
  ])('refuses %s', (_name, body, message) => {
    expect(() => validateGatewayDiscovery(body)).toThrow(message);
  });

  it('treats an optional transport with a blank url as absent', () => {
    const doc = validateGatewayDiscovery({ ...DOC, transports: { product: { url: '/p' }, realtime: { url: ' ' }, bot: 'x' } });
    expect(doc.transports).toEqual({ product: { url: '/p' } });
  });

  it.each([
    ['https:', 'ws://chat.example/api/gateway/connect', false],
    ['https:', 'http://chat.example/api/gateway/connect', false],
    ['https:', 'wss://chat.example/api/gateway/connect', true],
    ['https:', '/api/gateway/connect', true],
    ['http:', 'ws://127.0.0.1:4000/api/gateway/connect', true],
  ])('a %s page given the endpoint %s is accepted: %s', (pageProtocol, url, accepted) => {
    const body = { ...DOC, transports: { product: { url: '/api/gateway/connect' }, voice: { url } } };
    const run = () => validateGatewayDiscovery(body, { pageProtocol });
    if (accepted) expect(run).not.toThrow();
    else expect(run).toThrow('insecure endpoint');
  });
});

describe('socket addresses', () => {
  it.each([
    ['api/gateway/connect', 'https://chat.example', undefined, 'wss://chat.example/api/gateway/connect?v=1&encoding=json&ticket=T%2B1'],
    ['/api/gateway/voice/connect', 'http://127.0.0.1:4000', undefined, 'ws://127.0.0.1:4000/api/gateway/voice/connect?v=1&encoding=json&ticket=T%2B1'],
    ['HTTPS://edge.example/gw?ticket=old&x=1', 'https://chat.example', 'c'.repeat(32), `wss://edge.example/gw?ticket=T%2B1&x=1&v=1&encoding=json&realtime_canary=${'c'.repeat(32)}`],
    ['wss://edge.example/gw', 'http://chat.example', undefined, 'wss://edge.example/gw?v=1&encoding=json&ticket=T%2B1'],
  ])('%s on %s', (endpoint, base, canary, expected) => {
    expect(buildGatewaySocketUrl(endpoint, 'T+1', base, canary)).toBe(expected);
  });

  const settings = (s: Partial<SocketOriginSettings>): SocketOriginSettings => ({ publicBaseUrl: '', apiUrl: '', fallbackBaseUrl: '', fallbackSwitch: '', ...s });
  it.each([
    ['nothing set', settings({}), ['wss://chat.example/api/gateway/connect']],
    ['a public base', settings({ publicBaseUrl: 'https://www.chat.example/', apiUrl: 'https://api.chat.example' }), ['wss://www.chat.example/api/gateway/connect']],
    ['an API address', settings({ apiUrl: 'http://api.chat.example' }), ['ws://api.chat.example/api/gateway/connect']],
    ['a fallback switched on', settings({ fallbackBaseUrl: 'https://origin.chat.example', fallbackSwitch: 'TRUE' }),
      ['wss://chat.example/api/gateway/connect', 'wss://origin.chat.example/api/gateway/connect']],
    ['a fallback switched off', settings({ fallbackBaseUrl: 'https://origin.chat.example', fallbackSwitch: 'yes' }), ['wss://chat.example/api/gateway/connect']],
    ['a fallback equal to the primary', settings({ fallbackBaseUrl: 'https://chat.example/', fallbackSwitch: 'true' }), ['wss://chat.example/api/gateway/connect']],
  ])('origin candidates with %s', (_name, s, expected) => {
    expect(socketOriginCandidates('api/gateway/connect', s, 'https://chat.example')).toEqual(expected);
  });
});

describe('gateway requests', () => {
  afterEach(() => vi.unstubAllGlobals());

  function answer(status: number, body: unknown) {
    const fetch = vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) => new Response(JSON.stringify(body), { status }));
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  it('reads discovery without caching and refuses a failed status with that status', async () => {
    const fetch = answer(200, DOC);
    expect((await fetchGatewayDiscovery()).heartbeatIntervalMs).toBe(4500);
    const [url, init] = fetch.mock.calls[0]!;
    expect(String(url)).toMatch(/\/api\/gateway$/);
    expect(init).toMatchObject({ method: 'GET', credentials: 'include', cache: 'no-store' });
    answer(503, {});
    await expect(fetchGatewayDiscovery()).rejects.toThrow('apiErr.realtimeConfigFetch');
  });

  it.each([401, 403])('a ticket refused with %s ends the session before it fails', async (status) => {
    answer(status, { error: 'session expired' });
    const revoked = vi.fn();
    window.addEventListener(SESSION_REVOKED_EVENT, revoked);
    await expect(fetchGatewayTicket()).rejects.toThrow('apiErr.sessionRevoked');
    await expect(fetchWhiteboardTicket('c1', 'u1')).rejects.toThrow('apiErr.sessionRevoked');
    window.removeEventListener(SESSION_REVOKED_EVENT, revoked);
    expect(revoked).toHaveBeenCalledTimes(2);
  });

  it.each([
    [500, {}, 'apiErr.wsTicketConnect'],
    [200, { ticket: '' }, 'apiErr.wsTicketMissing'],
    [200, {}, 'apiErr.wsTicketMissing'],
  ])('a ticket answer %s %j fails with %s and leaves the session alone', async (status, body, message) => {
    answer(status, body);
    const revoked = vi.fn();
    window.addEventListener(SESSION_REVOKED_EVENT, revoked);
    await expect(fetchGatewayTicket()).rejects.toThrow(message);
    window.removeEventListener(SESSION_REVOKED_EVENT, revoked);
    expect(revoked).not.toHaveBeenCalled();
  });

  it('posts the gateway ticket without a body and the whiteboard ticket with its three ids', async () => {
    const fetch = answer(200, { ticket: 'abc' });
    expect(await fetchGatewayTicket()).toBe('abc');
    expect(await fetchWhiteboardTicket('c1', 'u1')).toEqual({ ticket: 'abc', expiresIn: 60, gatewayUrl: '/api/gateway/whiteboard/connect' });
    const [ticketUrl, ticketInit] = fetch.mock.calls[0] as [string, RequestInit];
    const [boardUrl, boardInit] = fetch.mock.calls[1] as [string, RequestInit];
    expect(ticketUrl).toMatch(/\/api\/gateway\/ticket$/);
    expect(ticketInit).toMatchObject({ method: 'POST', cache: 'no-store', credentials: 'include' });
    expect(ticketInit.body).toBeUndefined();
    expect(boardUrl).toMatch(/\/api\/gateway\/whiteboard\/ticket$/);
    expect(JSON.parse(String(boardInit.body))).toEqual({ channelId: 'c1', hostUserId: 'u1', screenShareSessionId: '' });
    answer(200, { ticket: 'abc', expiresIn: 30, gatewayUrl: 'wss://wb.example/x' });
    expect(await fetchWhiteboardTicket('c1', 'u1', 's9')).toEqual({ ticket: 'abc', expiresIn: 30, gatewayUrl: 'wss://wb.example/x' });
  });
});
