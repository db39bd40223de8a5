// Search over HTTP: people and public servers by name, and a channel's messages.

import { searchChannel } from '../domain/channelSearch';
import { findPeople } from '../domain/friends';
import { memberChannel } from '../domain/servers';
import { answerRefusal, isRefusal, json, type Router } from '../router';
import { messageJson, publicUserJson, serverJson } from '../views';

export function searchRoutes(router: Router): void {
  // People as the friends search finds them; servers only when public (or the member's own).
  router.signedIn('GET', '/search', (r, user) => {
    const q = (r.query.get('q') ?? '').trim().toLowerCase();
    const needle = q.replace(/^@/u, '');
    const servers = needle.length < 2 ? [] : [...r.store.servers.values()].filter((s) =>
      (s.isPublic || s.members.has(user.id)) && (s.name.toLowerCase().includes(needle) || s.username.toLowerCase().includes(needle)));
    return json(200, { users: findPeople(r.store, user, q).map(publicUserJson), servers: servers.map((s) => serverJson(r.store, s, user.id)) });
  });
  router.signedIn('GET', '/channels/:id/messages/search', (r, user) => {
    const access = memberChannel(r.store, user.id, r.params.id!);
    if (isRefusal(access)) return answerRefusal(access);
    return json(200, searchChannel(r.store, r.params.id!, r.query.get('q') ?? '').map(messageJson));
  });
}
