// What the signed-in shell loads at start beyond people and servers: unread counts, the
// direct-call state, voice occupancy, and the channels' read marks (a conversation's are routes/dms.ts),
// each told to the channel for read receipts.

import { channelUnreadsOf, dmUnreadsOf, markChannelRead } from '../domain/conversations';
import { directCallState } from '../domain/calls';
import { recordChannelRead } from '../domain/receipts';
import { isChannelMember } from '../domain/servers';
import { json, type Router } from '../router';

export function spaceRoutes(router: Router): void {
  router.signedIn('GET', '/channels/unreads', (r, user) => json(200, channelUnreadsOf(r.store, user.id)));
  router.signedIn('GET', '/dm/unreads', (r, user) => json(200, dmUnreadsOf(r.store, user.id)));
  router.signedIn('GET', '/dm/call-state', (r, user) => json(200, directCallState(r.store, user.id)));
  router.signedIn('GET', '/voice-state', (r) => json(200, Object.fromEntries(r.store.voiceOccupancy)));
  router.signedIn('POST', '/channels/:id/read', (r, user) => {
    const channelId = r.params.id!;
    markChannelRead(r.store, user.id, channelId);
    // The authors of what was read hear it live, for their read receipts.
    if (isChannelMember(r.store, channelId, user.id)) {
      const readAt = recordChannelRead(r.store, user.id, channelId);
      r.gateway.publish(`channel:${channelId}`, 'channel_read',
        { channelId, readerUserId: user.id, readerUsername: user.username, readAt } as never, { exceptUserIds: [user.id] });
    }
    return json(200, { ok: true });
  });
}
