// The people's live events: friend requests and friendships, presence, profiles, blocks and
// sessions, as pure steps over the part of the shell's state that holds who is who.

import { withSet } from '../core/immutable';
import { obj, text } from '../core/events/fields';
import type { Effect, EventHandler, EventTable } from '../core/events/types';
import type { DmConversation, FriendRequest } from '../core/records/people';
import type { ActivityList } from '../core/records/server';
import { avatarColor, type StatusMap, type User, type UserStatus } from '../core/records/user';

/** What the people events read and change. */
export interface PeopleEventState {
  users: User[];
  friends: User[];
  conversations: DmConversation[];
  friendRequestCount: number;
  pendingFriendRequest: FriendRequest | null;
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
  blockedByIds: ReadonlySet<string>;
  /** Read only: a server's panel lists who came online only while it is open. */
  nav: { readonly selectedServerId: string | null };
  serverActivity: ActivityList;
  activeVoiceChannelId: string | null;
}

const friendRequest: EventHandler<PeopleEventState> = (state, e, ctx) => {
  const from = obj(e, 'from');
  const fromId = from ? text(from, 'id') : '';
  if (!from || !fromId) return { state, effects: [] };
  const name = text(from, 'username') || ctx.t('appLayout.friendKind');
  const request = {
    id: text(e, 'id') || String(Date.parse(ctx.now)),
    from: { id: fromId, username: name, nickname: text(from, 'nickname'), avatarUrl: text(from, 'avatarUrl') },
  } as unknown as FriendRequest;
  const effects: Effect<typeof state>[] = [{ kind: 'toast', text: ctx.t('appLayout.friendRequestIncoming', { name }), type: 'info' }];
  if (!ctx.appActive) {
    effects.push({
      kind: 'notify',
      request: {
        kind: 'friend_request', title: ctx.t('appLayout.friendRequestIncomingTitle'), body: ctx.t('appLayout.friendRequestIncomingBody'),
        url: '/?friends=requests', tag: `friend_request:${fromId}`, data: { fromUserId: fromId }, shouldInterrupt: false,
      },
    });
  }
  return { state: { ...state, pendingFriendRequest: request, friendRequestCount: state.friendRequestCount + 1 }, effects };
};

function userOfEvent(raw: Record<string, unknown>): User {
  const id = text(raw, 'id');
  const user: User = { id, username: text(raw, 'username'), nickname: text(raw, 'nickname'), status: 'online', avatarColor: avatarColor(id), role: '' };
  if (text(raw, 'avatarUrl')) user.avatarUrl = text(raw, 'avatarUrl');
  return user;
}

const friendAccept: EventHandler<PeopleEventState> = (state, e, ctx) => {
  const raw = obj(e, 'user');
  const id = raw ? text(raw, 'id') : '';
  let next = state;
  if (raw && id && id !== ctx.currentUser.id && !state.friends.some((f) => f.id === id)) {
    next = { ...state, friends: [...state.friends, userOfEvent(raw)] };
  }
  return { state: next, effects: [{ kind: 'reread', what: 'friends' }, { kind: 'reread', what: 'users' }] };
};

const friendRemoved: EventHandler<PeopleEventState> = (state, e) => {
  const id = text(e, 'userId');
  if (!id || !state.friends.some((f) => f.id === id)) return { state, effects: [] };
  return { state: { ...state, friends: state.friends.filter((f) => f.id !== id) }, effects: [] };
};

const presence: EventHandler<PeopleEventState> = (state, e, ctx) => {
  const userId = text(e, 'userId');
  if (!userId) return { state, effects: [] };
  const online = e.online === true;
  const custom = text(e, 'customStatus');
  const status: UserStatus = online ? (custom ? { status: text(e, 'status') || 'online', customStatus: custom } : { status: text(e, 'status') || 'online' }) : { status: 'offline' };
  const patch = (u: User): User => {
    const copy: User = { ...u, status: status.status };
    if (status.customStatus) copy.customStatus = status.customStatus;
    else delete copy.customStatus;
    return copy;
  };
  let next: typeof state = {
    ...state,
    onlineIds: withSet(state.onlineIds, userId, online),
    statuses: { ...state.statuses, [userId]: status },
    users: state.users.map((u) => (u.id === userId ? patch(u) : u)),
    friends: state.friends.map((u) => (u.id === userId ? patch(u) : u)),
  };
  const serverId = text(e, 'serverId');
  const list = state.serverActivity;
  // Only a list the service has given for the open server takes the member in: while it loads, its
  // answer is the list (an entry added now would stand in for it), and a failed one stays failed.
  if (online && serverId && serverId === state.nav.selectedServerId && list.serverId === serverId && list.status === 'loaded') {
    const name = text(e, 'username');
    const avatarUrl = text(e, 'avatarUrl');
    const present = list.entries.some((a) => a.userId === userId);
    const entries = present
      ? list.entries.map((a) => (a.userId === userId ? { ...a, ...(name ? { username: name } : {}), ...(avatarUrl ? { avatarUrl } : {}) } : a))
      : [{ userId, username: name, ...(avatarUrl ? { avatarUrl } : {}), voiceSeconds: 0, messages: 0 }, ...list.entries];
    next = { ...next, serverActivity: { ...list, entries } };
  }
  const effects: Effect<typeof state>[] = [];
  if (userId === ctx.currentUser.id) effects.push(status.customStatus ? { kind: 'userUpdate', status: status.status, customStatus: status.customStatus } : { kind: 'userUpdate', status: status.status });
  return { state: next, effects };
};

const profile: EventHandler<PeopleEventState> = (state, e) => {
  const userId = text(e, 'userId');
  if (!userId) return { state, effects: [] };
  const fields: Record<string, string> = {};
  for (const key of ['username', 'nickname', 'avatarUrl']) if (text(e, key)) fields[key] = text(e, key);
  if (Object.keys(fields).length === 0) return { state, effects: [] };
  const patch = <T extends { id?: string; otherUserId?: string }>(list: readonly T[], key: 'id' | 'otherUserId') => list.map((x) => (x[key] === userId ? { ...x, ...fields } : x));
  return {
    state: { ...state, users: patch(state.users, 'id'), friends: patch(state.friends, 'id'), conversations: patch(state.conversations, 'otherUserId') },
    effects: [],
  };
};

const blockedYou = (blocked: boolean): EventHandler<PeopleEventState> => (state, e) => {
  const userId = text(e, 'userId');
  if (!userId) return { state, effects: [] };
  const next = { ...state, blockedByIds: withSet(state.blockedByIds, userId, blocked) };
  if (blocked && state.activeVoiceChannelId?.includes(userId)) {
    return { state: { ...next, activeVoiceChannelId: null }, effects: [{ kind: 'leaveCall' }] };
  }
  return { state: next, effects: [] };
};

const sessions: EventHandler<PeopleEventState> = (state, e) => ({ state, effects: [{ kind: 'windowEvent', name: 'quorvale:sessions-changed', detail: e }] });

export const peopleEvents: EventTable<PeopleEventState> = {
  friend_request: friendRequest,
  friend_accept: friendAccept,
  friend_removed: friendRemoved,
  presence_update: presence,
  profile_update: profile,
  user_blocked_you: blockedYou(true),
  user_unblocked_you: blockedYou(false),
  session_created: sessions,
  session_revoked: sessions,
  sessions_revoked: sessions,
};
