// The people features' requests, over the client's one HTTP layer.

import { api } from '../core/api';
import { isObject } from '../core/records/fields';
import type { DmProfile } from '../conversations/dmCalls';
import { dmCalls } from '../conversations/dmCalls';
import type { FriendModalCalls, FriendSearchResult } from './FriendModal';

const RELATIONS = new Set(['friends', 'incoming_pending', 'outgoing_pending']);
const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** One search result; null for an entry without an id. */
export function searchResultOf(raw: unknown): FriendSearchResult | null {
  if (!isObject(raw) || !text(raw.id)) return null;
  const out: FriendSearchResult = { id: text(raw.id), username: text(raw.username), nickname: text(raw.nickname), online: raw.online === true };
  if (text(raw.avatarUrl)) out.avatarUrl = text(raw.avatarUrl);
  if (RELATIONS.has(text(raw.relationStatus))) out.relationStatus = text(raw.relationStatus) as NonNullable<FriendSearchResult['relationStatus']>;
  return out;
}

export const friendModalCalls: FriendModalCalls = {
  search: async (q) => (await api.searchFriends({ q })).map(searchResultOf).filter((r): r is FriendSearchResult => r !== null),
  sendRequest: async (userId) => { await api.sendFriendRequest({ userId }); },
  requests: async () => (await api.friendRequests()) ?? [],
  accept: async (id) => { await api.acceptFriendRequest({ id }); },
  decline: async (id) => { await api.declineFriendRequest({ id }); },
  inviteToken: async () => (await api.friendInviteToken()) ?? null,
  resetInviteToken: async () => (await api.regenerateFriendInvite()) ?? null,
};

/** Any failure counts as having no profile. */
export const loadProfile = (userId: string): Promise<DmProfile> => dmCalls.profile!({ userId }).catch(() => ({}));

export const sendFriendRequest = async (userId: string): Promise<void> => { await api.sendFriendRequest({ userId }); };
