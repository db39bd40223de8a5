// The gateway's REST side: discovery and the one-time tickets that sign a socket in.

import { json, type Router } from '../router';
import { token } from '../store';

export function gatewayRoutes(router: Router): void {
  router.add('GET', '/gateway', (r) => {
    const s = r.gateway.settings;
    return json(200, {
      protocol_version: '1',
      encoding: 'json',
      heartbeat_interval_ms: s.heartbeatIntervalMs,
      heartbeat_timeout_ms: s.heartbeatTimeoutMs,
      connection_max_age_ms: 330000,
      resume_timeout_ms: s.resumeTimeoutMs,
      resume_supported: s.resumeSupported,
      transports: {
        product: { url: '/api/gateway/connect' },
        realtime: { url: '/api/gateway/realtime/connect', optional: true },
        voice: { url: '/api/gateway/voice/connect', on_demand: true },
      },
    });
  });

  router.signedIn('POST', '/gateway/ticket', (r, user) => {
    const ticket = token();
    r.store.wsTickets.set(ticket, user.id);
    return json(200, { ticket });
  });
}
