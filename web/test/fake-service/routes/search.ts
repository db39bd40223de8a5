// Search in a channel's messages over HTTP.

import { searchChannel } from '../domain/channelSearch';
import { memberChannel } from '../domain/servers';
import { answerRefusal, isRefusal, json, type Router } from '../router';
import { messageJson } from '../views';

export function searchRoutes(router: Router): void {
  router.signedIn('GET', '/channels/:id/messages/search', (r, user) => {
    const access = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(access)) return answerRefusal(access);
    return json(200, searchChannel(r.store, r.params.id!, r.query.get('q') ?? '').map(messageJson));
  });
}
