// Friends, requests and who may find whom: the rules the people routes answer with.

import { friendPair } from './accounts';
import { refuse, type Refusal } from './refusal';
import type { FriendRequestRow, Store, UserRow } from '../store';

export type Relation = 'friends' | 'incoming_pending' | 'outgoing_pending' | null;

export const blockedBetween = (a: UserRow, b: UserRow) => a.blocked.has(b.id) || b.blocked.has(a.id);

function pendingBetween(store: Store, fromId: string, toId: string): FriendRequestRow | undefined {
  return [...store.friendRequests.values()].find((q) => q.fromId === fromId && q.toId === toId);
}

export function relationOf(store: Store, me: UserRow, other: UserRow): Relation {
  if (store.friendships.has(friendPair(me.id, other.id))) return 'friends';
  if (pendingBetween(store, other.id, me.id)) return 'incoming_pending';
  if (pendingBetween(store, me.id, other.id)) return 'outgoing_pending';
  return null;
}

/** A new request from `from` to `to`, or the service's refusal. */
export function requestFriend(store: Store, from: UserRow, to: UserRow): FriendRequestRow | Refusal {
  if (to.id === from.id) return refuse(400, 'invalid user');
  if (blockedBetween(from, to)) return refuse(403, 'заблокировано');
  const relation = relationOf(store, from, to);
  if (relation === 'friends') return refuse(409, 'already friends');
  if (relation === 'outgoing_pending') return refuse(409, 'friend request already sent');
  if (relation === 'incoming_pending') return refuse(409, 'this user already sent you a request');
  const row = { id: store.id('f'), fromId: from.id, toId: to.id };
  store.friendRequests.set(row.id, row);
  return row;
}

/** Accepts or declines a request made to `user`; answers the request that was settled. */
export function answerFriendRequest(store: Store, user: UserRow, id: string, accept: boolean): FriendRequestRow | Refusal {
  const request = store.friendRequests.get(id);
  if (!request || request.toId !== user.id) return refuse(404, 'invite not found');
  store.friendRequests.delete(request.id);
  if (accept) store.friendships.add(friendPair(request.fromId, request.toId));
  return request;
}

/** A block ends the friendship and any request between the two. */
export function block(store: Store, user: UserRow, other: UserRow): void {
  user.blocked.add(other.id);
  store.friendships.delete(friendPair(user.id, other.id));
  for (const q of [...store.friendRequests.values()]) {
    if ((q.fromId === user.id && q.toId === other.id) || (q.fromId === other.id && q.toId === user.id)) store.friendRequests.delete(q.id);
  }
}

/**
 * People the member may find: "@name" looks at nicknames alone; a text with an "@" inside is an
 * e-mail address and finds only its exact owner (addresses are never matched in part, so they
 * cannot be guessed letter by letter); anything else matches nicknames and names. Nobody finds
 * themselves, a hidden account, or someone who blocked them.
 */
export function findPeople(store: Store, me: UserRow, query: string): UserRow[] {
  const q = query.trim().toLowerCase();
  const byNickname = q.startsWith('@');
  const needle = byNickname ? q.slice(1) : q;
  if (needle.length < 2) return [];
  const email = !byNickname && needle.includes('@');
  return [...store.users.values()].filter((u) => {
    if (u.id === me.id || !u.discoverable || u.blocked.has(me.id)) return false;
    if (email) return u.email.toLowerCase() === needle;
    if (byNickname) return u.nickname.toLowerCase().includes(needle);
    return u.nickname.toLowerCase().includes(needle) || u.username.toLowerCase().includes(needle);
  });
}
