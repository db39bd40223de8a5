// The calls' one HTTP path; everything else of a call travels over the voice socket (commands/).

import { json, type Router } from '../router';

export function voiceRoutes(router: Router): void {
  // No relay here: calls run on loopback.
  router.signedIn('GET', '/voice/turn-credentials', () => json(200, { iceServers: [], ttl: 600 }));
}
