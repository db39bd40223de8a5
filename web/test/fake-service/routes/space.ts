// What the signed-in shell loads at start beyond people and servers: unread counts, the
// conversation page, voice occupancy, and the read marks that clear them. The counts are kept
// per store, so a reset starts from nothing.

import { json, type Router } from '../router';
import type { Store } from '../store';
import { signedIn } from './people';

export interface SpaceRows {
  /** user id → channel id → unread count */
  channelUnreads: Map<string, Map<string, number>>;
  /** user id → other user id → unread count */
  dmUnreads: Map<string, Map<string, number>>;
  /** channel id → participants */
  voice: Map<string, Array<{ userId: string; username: string }>>;
}

const rows = new WeakMap<Store, SpaceRows>();

export function spaceOf(store: Store): SpaceRows {
  let found = rows.get(store);
  if (!found) {
    found = { channelUnreads: new Map(), dmUnreads: new Map(), voice: new Map() };
    rows.set(store, found);
  }
  return found;
}

function countsOf(map: Map<string, Map<string, number>>, userId: string): Map<string, number> {
  let counts = map.get(userId);
  if (!counts) map.set(userId, (counts = new Map()));
  return counts;
}

/** Adds unread messages of a channel for every member but the author. */
export function addChannelUnread(store: Store, channelId: string, authorId: string, count = 1): void {
  const channel = store.channels.get(channelId);
  const server = channel ? store.servers.get(channel.serverId) : undefined;
  if (!server) return;
  for (const memberId of server.members.keys()) {
    if (memberId === authorId) continue;
    const counts = countsOf(spaceOf(store).channelUnreads, memberId);
    counts.set(channelId, (counts.get(channelId) ?? 0) + count);
  }
}

export function channelUnreadsOf(store: Store, userId: string): Record<string, number> {
  return Object.fromEntries(spaceOf(store).channelUnreads.get(userId) ?? []);
}

export function spaceRoutes(router: Router): void {
  router.add('GET', '/channels/unreads', signedIn((r, user) => json(200, channelUnreadsOf(r.store, user.id))));
  router.add('GET', '/dm/unreads', signedIn((r, user) => json(200, Object.fromEntries(spaceOf(r.store).dmUnreads.get(user.id) ?? []))));
  router.add('GET', '/dm/conversations', signedIn(() => json(200, { conversations: [], has_more: false, next_before: null })));
  router.add('GET', '/dm/call-state', signedIn(() => json(200, {})));
  router.add('GET', '/voice-state', signedIn((r) => json(200, Object.fromEntries(spaceOf(r.store).voice))));
  router.add('POST', '/channels/:id/read', signedIn((r, user) => {
    spaceOf(r.store).channelUnreads.get(user.id)?.delete(r.params.id!);
    return json(200, { ok: true });
  }));
  router.add('POST', '/dm/:userId/read', signedIn((r, user) => {
    spaceOf(r.store).dmUnreads.get(user.id)?.delete(r.params.userId!);
    return json(200, { ok: true });
  }));
}
