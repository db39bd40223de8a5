// What the signed-in shell loads at start beyond people and servers: unread counts, the
// conversation page, the direct-call state, voice occupancy, and the read marks that clear counts.

import { channelUnreadsOf, dmUnreadsOf, markChannelRead, markDmRead } from '../domain/conversations';
import { json, type Router } from '../router';

export function spaceRoutes(router: Router): void {
  router.signedIn('GET', '/channels/unreads', (r, user) => json(200, channelUnreadsOf(r.store, user.id)));
  router.signedIn('GET', '/dm/unreads', (r, user) => json(200, dmUnreadsOf(r.store, user.id)));
  router.signedIn('GET', '/dm/conversations', () => json(200, { conversations: [], has_more: false, next_before: null }));
  router.signedIn('GET', '/dm/call-state', () => json(200, {}));
  router.signedIn('GET', '/voice-state', (r) => json(200, Object.fromEntries(r.store.voiceOccupancy)));
  router.signedIn('POST', '/channels/:id/read', (r, user) => {
    markChannelRead(r.store, user.id, r.params.id!);
    return json(200, { ok: true });
  });
  router.signedIn('POST', '/dm/:userId/read', (r, user) => {
    markDmRead(r.store, user.id, r.params.userId!);
    return json(200, { ok: true });
  });
}
