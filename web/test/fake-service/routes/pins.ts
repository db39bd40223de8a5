// A channel's pins over HTTP; every change is told to the channel as `message_pinned` or
// `message_unpinned`, also to the pinning member's other sessions.

import { pinsOf, setPinned } from '../domain/pins';
import { memberChannel } from '../domain/servers';
import { answerRefusal, isRefusal, json, type Router } from '../router';
import { messageJson } from '../views';

export function pinRoutes(router: Router): void {
  router.signedIn('GET', '/channels/:id/pins', (r, user) => {
    const access = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(access)) return answerRefusal(access);
    return json(200, pinsOf(r.store, r.params.id!).map(messageJson));
  });

  for (const [method, pinned] of [['POST', true], ['DELETE', false]] as const) {
    router.signedIn(method, '/channels/:id/messages/:messageId/pin', (r, user) => {
      const channelId = r.params.id!;
      const done = setPinned(r.store, user.id, channelId, r.params.messageId!, pinned);
      if (isRefusal(done)) return answerRefusal(done);
      if (done.changed) {
        r.gateway.publish(`channel:${channelId}`, pinned ? 'message_pinned' : 'message_unpinned',
          { channelId, messageId: done.row.id, pinnedBy: pinned ? user.id : '' } as never);
      }
      return json(200, messageJson(done.row));
    });
  }
}
