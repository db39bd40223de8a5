import { fail, json, type ApiRequest, type Handler, type Router } from '../router';
import { token, type UserRow } from '../store';
import { currentUser, publicUserJson, signInToken, userJson } from '../views';

type Body = Record<string, unknown>;
const body = (r: ApiRequest): Body => (typeof r.body === 'object' && r.body !== null ? (r.body as Body) : {});
const pair = (a: string, b: string) => [a, b].sort().join('|');

/** A handler that needs a signed-in user. */
export function signedIn(handler: (r: ApiRequest, user: UserRow) => ReturnType<Handler>): Handler {
  return (r) => {
    const user = currentUser(r);
    return user ? handler(r, user) : fail(401, 'session expired');
  };
}

/** Friends and members of a shared server, without the user. */
function watchersOf(r: ApiRequest, user: UserRow): Set<string> {
  const ids = new Set(friendsOf(r, user).map((u) => u.id));
  for (const server of r.store.servers.values()) {
    if (server.members.has(user.id)) for (const id of server.members.keys()) ids.add(id);
  }
  ids.delete(user.id);
  return ids;
}

function friendsOf(r: ApiRequest, user: UserRow): UserRow[] {
  return [...r.store.users.values()].filter((u) => u.id !== user.id && r.store.friendships.has(pair(u.id, user.id)));
}

export function peopleRoutes(router: Router): void {
  router.add('GET', '/me', signedIn((_r, user) => json(200, userJson(user))));

  router.add('PUT', '/me/profile', signedIn((r, user) => {
    const b = body(r);
    const nickname = typeof b.nickname === 'string' ? b.nickname : user.nickname;
    const other = r.store.userByNickname(nickname);
    if (other && other.id !== user.id) return fail(409, 'nickname already taken');
    if (typeof b.username === 'string') user.username = b.username;
    user.nickname = nickname;
    if (typeof b.bio === 'string') user.bio = b.bio;
    if (typeof b.discoverable === 'boolean') user.discoverable = b.discoverable;
    return json(200, { user: userJson(user) });
  }));

  router.add('PUT', '/me/status', signedIn((r, user) => {
    const b = body(r);
    if (!['online', 'idle', 'dnd', 'invisible'].includes(String(b.status))) return fail(400, 'invalid request');
    user.presenceStatus = String(b.status);
    user.customStatus = typeof b.customStatus === 'string' ? b.customStatus : '';
    // Everyone who can see this member (friends and people sharing a server) hears of the change;
    // an invisible member looks offline to them.
    const online = user.presenceStatus !== 'invisible';
    const event = { userId: user.id, online, username: user.username, ...(online ? { status: user.presenceStatus, customStatus: user.customStatus } : {}) };
    for (const id of watchersOf(r, user)) r.gateway.publish(`user:${id}`, 'presence_update', event as never, { toUserIds: [id] });
    return json(200, { status: user.presenceStatus, customStatus: user.customStatus });
  }));

  router.add('POST', '/me/avatar', signedIn((r, user) => {
    if (r.raw.length === 0) return fail(400, 'file required');
    if (r.raw.length > 4 * 1024 * 1024) return fail(413, 'file is too large (max 4MB)');
    user.avatarUrl = `/media/avatars/${user.id}-${token(4)}.png`;
    return json(200, { avatarUrl: user.avatarUrl });
  }));

  router.add('PUT', '/me/password', signedIn((r, user) => {
    const b = body(r);
    if (user.password !== b.currentPassword) return fail(400, 'invalid credentials');
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    user.password = b.newPassword;
    return json(200, { ok: true, token: signInToken(r, user) });
  }));

  router.add('POST', '/me/password/initial', signedIn((r, user) => {
    const b = body(r);
    if (typeof b.newPassword !== 'string' || b.newPassword.length < 8) return fail(400, 'password must be at least 8 characters');
    user.password = b.newPassword;
    return json(200, { ok: true, token: signInToken(r, user) });
  }));

  router.add('POST', '/me/telegram/email', signedIn((r, user) => {
    const b = body(r);
    const email = typeof b.email === 'string' ? b.email.trim() : '';
    if (!email) return fail(400, 'email is required');
    if (b.code === undefined) return json(200, { verificationRequired: true, email });
    user.email = email;
    return json(200, { verificationRequired: false, email, user: userJson(user), token: signInToken(r, user) });
  }));

  router.add('PUT', '/me/locale', signedIn((r, user) => {
    const locale = body(r).locale;
    if (locale !== 'ru' && locale !== 'en') return fail(400, 'invalid request');
    user.locale = locale;
    return json(200, { ok: true });
  }));

  router.add('GET', '/users', signedIn((r) => json(200, [...r.store.users.values()].map(publicUserJson))));
  router.add('GET', '/users/online', signedIn((r) => json(200, [...r.store.users.values()].map((u) => u.id))));
  router.add('GET', '/users/blocked', signedIn((r, user) =>
    json(200, [...user.blocked].map((id) => r.store.users.get(id)).filter(Boolean).map((u) => publicUserJson(u!)))));
  router.add('GET', '/users/by-nickname/:nickname', signedIn((r) => {
    const found = r.store.userByNickname(r.params.nickname!);
    return found ? json(200, publicUserJson(found)) : fail(404, 'user not found');
  }));
  router.add('POST', '/users/:userId/block', signedIn((r, user) => {
    if (!r.store.users.has(r.params.userId!)) return fail(404, 'user not found');
    user.blocked.add(r.params.userId!);
    return json(200, { ok: true });
  }));
  router.add('DELETE', '/users/:userId/block', signedIn((r, user) => {
    user.blocked.delete(r.params.userId!);
    return json(200, { ok: true });
  }));

  router.add('GET', '/friends', signedIn((r, user) => json(200, friendsOf(r, user).map(publicUserJson))));
  router.add('GET', '/friends/requests', signedIn((r, user) => json(200, [...r.store.friendRequests.values()]
    .filter((q) => q.toId === user.id)
    .map((q) => ({ id: q.id, from: publicUserJson(r.store.users.get(q.fromId)!) })))));
  router.add('POST', '/friends/request', signedIn((r, user) => {
    const b = body(r);
    const target = typeof b.token === 'string'
      ? [...r.store.users.values()].find((u) => u.friendInviteToken === b.token)
      : r.store.users.get(String(b.userId));
    if (!target) return fail(404, 'user not found');
    if (target.id === user.id) return fail(400, 'invalid user');
    if (target.blocked.has(user.id)) return fail(403, 'заблокировано');
    const id = r.store.id('f');
    r.store.friendRequests.set(id, { id, fromId: user.id, toId: target.id });
    return json(201, { id });
  }));
  const answerRequest = (accept: boolean) => signedIn((r, user) => {
    const request = r.store.friendRequests.get(r.params.id!);
    if (!request || request.toId !== user.id) return fail(404, 'invite not found');
    r.store.friendRequests.delete(request.id);
    if (accept) r.store.friendships.add(pair(request.fromId, request.toId));
    return json(200, { ok: true });
  });
  router.add('POST', '/friends/requests/:id/accept', answerRequest(true));
  router.add('POST', '/friends/requests/:id/decline', answerRequest(false));
  router.add('GET', '/friends/search', signedIn((r, user) => {
    const q = (r.query.get('q') ?? '').toLowerCase();
    if (q.length > 64) return fail(400, 'query too long');
    return json(200, [...r.store.users.values()]
      .filter((u) => u.id !== user.id && u.discoverable && (u.nickname.toLowerCase().includes(q) || u.username.toLowerCase().includes(q)))
      .map(publicUserJson));
  }));
  router.add('GET', '/me/friend-invite', signedIn((_r, user) => json(200, { token: user.friendInviteToken })));
  router.add('POST', '/me/friend-invite/regenerate', signedIn((_r, user) => {
    user.friendInviteToken = token();
    return json(200, { token: user.friendInviteToken });
  }));
  router.add('GET', '/friend-invite/:token', (r) => {
    const inviter = [...r.store.users.values()].find((u) => u.friendInviteToken === r.params.token);
    return inviter ? json(200, publicUserJson(inviter)) : fail(404, 'invite not found');
  });
}
