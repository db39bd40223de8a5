// Search over HTTP: people and public servers by name, a channel's messages, and messages
// everywhere the member reads.

import { searchChannel, searchEverywhere } from '../domain/channelSearch';
import { dmMessageView } from '../domain/directMessages';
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
  // Channels the member may see and their own conversations; `limit` 60 unless asked otherwise.
  router.signedIn('GET', '/messages/search', (r, user) => {
    const limit = Number.parseInt(r.query.get('limit') ?? '', 10);
    const hits = searchEverywhere(r.store, user.id, r.query.get('q') ?? '', Number.isFinite(limit) && limit > 0 ? limit : 60);
    return json(200, hits.map((hit) => (hit.scope === 'dm'
      ? { scope: 'dm', userId: hit.userId, message: messageJson(dmMessageView(r.store, hit.row)) }
      : { scope: 'channel', channelId: hit.channelId, message: messageJson(hit.row) })));
  });
}
