// The signed-in member and the people around them: profile, status, password and locale, the
// user directory and blocks, friends and friend requests, and friend invites.

import { friendsOf } from '../domain/accounts';
import { answerFriendRequest, block, findPeople, relationOf, requestFriend } from '../domain/friends';
import { isSeenOnline, onlineUserIds, presenceAudience, presenceEvent } from '../domain/presence';
import { answerRefusal, bodyOf, fail, isRefusal, json, type ApiAnswer, type MemberHandler, type Router } from '../router';
import { signInToken } from '../sessions';
import { token, type Store } from '../store';
import { publicUserJson, userJson } from '../views';

/** An uploaded avatar picture, served without a session as the service's public images are. */
export function avatarFile(store: Store, pathname: string): ApiAnswer | undefined {
  if (!pathname.startsWith('/avatars/')) return undefined;
  const file = store.uploads.files.get(pathname);
  if (!file) return { status: 404, body: { error: 'not found' } };
  return { status: 200, body: file.bytes, headers: { 'Content-Type': file.type } };
}

export function peopleRoutes(router: Router): void {
  router.signedIn('GET', '/me', (_r, user) => json(200, userJson(user)));

  router.signedIn('PUT', '/me/profile', (r, user) => {
    const b = bodyOf(r);
    const nickname = typeof b.nickname === 'string' ? b.nickname : user.nickname;
    const other = r.store.userByNickname(nickname);
    if (other && other.id !== user.id) return fail(409, 'nickname already taken');
    if (typeof b.username === 'string') user.username = b.username;
    user.nickname = nickname;
    if (typeof b.bio === 'string') user.bio = b.bio;
    if (typeof b.discoverable === 'boolean') user.discoverable = b.discoverable;
    return json(200, { user: userJson(user) });
  });

  router.signedIn('PUT', '/me/status', (r, user) => {
    const b = bodyOf(r);
    if (!['online', 'idle', 'dnd', 'invisible'].includes(String(b.status))) return fail(400, 'invalid request');
    user.presenceStatus = String(b.status);
    user.customStatus = typeof b.customStatus === 'string' ? b.customStatus : '';
    // Everyone who can see this member (friends and people sharing a server) hears of the change;
    // an invisible (or unconnected) member looks offline to them.
    const event = presenceEvent(user);
    for (const id of presenceAudience(r.store, user)) r.gateway.publish(`user:${id}`, 'presence_update', event, { toUserIds: [id] });
    return json(200, { status: user.presenceStatus, customStatus: user.customStatus });
  });

  router.signedIn('POST', '/me/avatar', (r, user) => {
    if (r.raw.length === 0) return fail(400, 'file required');
    if (r.raw.length > 4 * 1024 * 1024) return fail(413, 'file is too large (max 4MB)');
    // The stored name keeps the type the client sent, as the service's media store does; the
    // picture is then served at that address, outside /api.
    const head = r.raw.subarray(0, 1024).toString('latin1');
    const type = /Content-Type:\s*image\/(png|jpeg|webp|gif)/iu.exec(head)?.[1]?.toLowerCase();
    if (!type) return fail(400, 'unsupported file type');
    const start = r.raw.indexOf('\r\n\r\n') + 4;
    const end = r.raw.lastIndexOf('\r\n--');
    user.avatarUrl = `/avatars/${user.id}-${token(4)}.${type === 'jpeg' ? 'jpg' : type}`;
    r.store.uploads.files.set(user.avatarUrl, { name: user.avatarUrl, type: `image/${type}`, bytes: Buffer.from(r.raw.subarray(start, end > start ? end : r.raw.length)), quality: '' });
    return json(200, { avatarUrl: user.avatarUrl });
  });

  router.signedIn('PUT', '/me/password', (r, user) => {
    const b = bodyOf(r);
    if (user.password !== b.currentPassword) return fail(400, 'invalid credentials');
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    user.password = b.newPassword;
    return json(200, { ok: true, token: signInToken(r.store, user) });
  });

  router.signedIn('POST', '/me/password/initial', (r, user) => {
    const b = bodyOf(r);
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    user.password = b.newPassword;
    return json(200, { ok: true, token: signInToken(r.store, user) });
  });


  router.signedIn('PUT', '/me/locale', (r, user) => {
    const locale = bodyOf(r).locale;
    if (locale !== 'ru' && locale !== 'en') return fail(400, 'invalid request');
    user.locale = locale;
    return json(200, { ok: true });
  });

  router.signedIn('GET', '/users', (r) => json(200, [...r.store.users.values()].map(publicUserJson)));
  router.signedIn('GET', '/users/online', (r) => json(200, onlineUserIds(r.store)));
  router.signedIn('GET', '/users/blocked', (r, user) =>
    json(200, [...user.blocked].map((id) => r.store.users.get(id)).filter(Boolean).map((u) => publicUserJson(u!))));
  router.signedIn('GET', '/users/:userId/profile', (r) => {
    const found = r.store.users.get(r.params.userId!);
    if (!found) return fail(404, 'user not found');
    return json(200, { ...publicUserJson(found), customStatus: found.customStatus, bio: found.bio, createdAt: found.createdAt ?? '' });
  });
  router.signedIn('GET', '/users/by-nickname/:nickname', (r) => {
    const found = r.store.userByNickname(r.params.nickname!);
    return found ? json(200, publicUserJson(found)) : fail(404, 'user not found');
  });
  router.signedIn('POST', '/users/:userId/block', (r, user) => {
    const other = r.store.users.get(r.params.userId!);
    if (!other) return fail(404, 'user not found');
    if (other.id === user.id) return fail(400, 'invalid user');
    block(r.store, user, other);
    r.gateway.publish(`user:${r.params.userId!}`, 'user_blocked_you', { userId: user.id }, { toUserIds: [r.params.userId!] });
    return json(200, { ok: true });
  });
  router.signedIn('DELETE', '/users/:userId/block', (r, user) => {
    if (user.blocked.delete(r.params.userId!)) r.gateway.publish(`user:${r.params.userId!}`, 'user_unblocked_you', { userId: user.id }, { toUserIds: [r.params.userId!] });
    return json(200, { ok: true });
  });

  router.signedIn('GET', '/friends', (r, user) => json(200, friendsOf(r.store, user).map(publicUserJson)));
  router.signedIn('GET', '/friends/requests', (r, user) => json(200, [...r.store.friendRequests.values()]
    .filter((q) => q.toId === user.id)
    .map((q) => ({ id: q.id, from: publicUserJson(r.store.users.get(q.fromId)!) }))));
  router.signedIn('POST', '/friends/request', (r, user) => {
    const b = bodyOf(r);
    const target = typeof b.token === 'string'
      ? [...r.store.users.values()].find((u) => u.friendInviteToken === b.token)
      : r.store.users.get(String(b.userId));
    if (!target) return fail(404, 'user not found');
    const request = requestFriend(r.store, user, target);
    if (isRefusal(request)) return answerRefusal(request);
    r.gateway.publish(`user:${target.id}`, 'friend_request', { id: request.id, from: publicUserJson(user) }, { toUserIds: [target.id] });
    return json(201, { id: request.id });
  });
  // Both members hear of a new friendship, each with the other's record, on every session.
  const answerRequest = (accept: boolean): MemberHandler => (r, user) => {
    const request = answerFriendRequest(r.store, user, r.params.id!, accept);
    if (isRefusal(request)) return answerRefusal(request);
    const from = r.store.users.get(request.fromId);
    if (accept && from) {
      r.gateway.publish(`user:${from.id}`, 'friend_accept', { user: publicUserJson(user) }, { toUserIds: [from.id] });
      r.gateway.publish(`user:${user.id}`, 'friend_accept', { user: publicUserJson(from) }, { toUserIds: [user.id] });
    }
    return json(200, { ok: true });
  };
  router.signedIn('POST', '/friends/requests/:id/accept', answerRequest(true));
  router.signedIn('POST', '/friends/requests/:id/decline', answerRequest(false));
  router.signedIn('GET', '/friends/search', (r, user) => {
    const q = r.query.get('q') ?? '';
    if (q.length > 64) return fail(400, 'query too long');
    return json(200, findPeople(r.store, user, q).map((found) => {
      const relation = relationOf(r.store, user, found);
      return { ...publicUserJson(found), online: isSeenOnline(found), ...(relation ? { relationStatus: relation } : {}) };
    }));
  });
  router.signedIn('GET', '/me/friend-invite', (_r, user) => json(200, { token: user.friendInviteToken }));
  router.signedIn('POST', '/me/friend-invite/regenerate', (_r, user) => {
    user.friendInviteToken = token();
    return json(200, { token: user.friendInviteToken });
  });
  router.add('GET', '/friend-invite/:token', (r) => {
    const inviter = [...r.store.users.values()].find((u) => u.friendInviteToken === r.params.token);
    return inviter ? json(200, publicUserJson(inviter)) : fail(404, 'invite not found');
  });
}
