// Turns a finished start-up load into the shell's state, in a fixed order: people first (their
// statuses merged together), then requests, presence, unreads, conversations, blocks and voice.

import { isObject } from '../../core/records/fields';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { mergeCurrentUser, mergeStatuses, statusesFromFriends, statusesFromUsers } from '../shell/presence';
import type { ShellState, VoiceParticipantEntry } from '../shell/state';
import type { SpaceLoad } from './loadSpace';

function idsOf(list: readonly unknown[]): Set<string> {
  const ids = new Set<string>();
  for (const item of list) {
    if (typeof item === 'string' && item) ids.add(item);
    else if (isObject(item) && typeof item.id === 'string' && item.id) ids.add(item.id);
  }
  return ids;
}

export function occupancyOf(raw: Record<string, unknown[]>): Record<string, VoiceParticipantEntry[]> {
  const out: Record<string, VoiceParticipantEntry[]> = {};
  for (const [channelId, participants] of Object.entries(raw)) {
    out[channelId] = participants.filter(isObject).filter((p) => typeof p.userId === 'string') as VoiceParticipantEntry[];
  }
  return out;
}

/** Unread counts carried by the servers' own channels. */
export function unreadsOfServers(servers: readonly Server[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const server of servers) {
    for (const category of server.categories) {
      for (const channel of category.channels) if (channel.unreadCount > 0) out[channel.id] = channel.unreadCount;
    }
  }
  return out;
}

export function applySpace(state: ShellState, load: SpaceLoad, currentUser: User, initialServer: Server | null): ShellState {
  const { loaded } = load;
  const next: ShellState = { ...state };
  let statuses = { ...state.statuses };
  if (loaded.users) {
    next.users = mergeCurrentUser(loaded.users, currentUser);
    statuses = mergeStatuses(statuses, statusesFromUsers(loaded.users));
  }
  if (loaded.friends) {
    next.friends = loaded.friends;
    statuses = mergeStatuses(statuses, statusesFromFriends(loaded.friends));
  }
  next.statuses = statuses;
  if (loaded.friendRequests) {
    next.friendRequestCount = loaded.friendRequests.length;
    next.pendingFriendRequest = loaded.friendRequests[0] ?? null;
  }
  if (loaded.online) next.onlineIds = idsOf(loaded.online);
  if (loaded.dmUnreads) next.dmUnreads = loaded.dmUnreads;
  if (loaded.dmConversations) {
    next.conversations = loaded.dmConversations.conversations;
    next.conversationsHasMore = loaded.dmConversations.hasMore;
    next.conversationsCursor = loaded.dmConversations.nextBefore;
  }
  if (loaded.blocked) next.blockedIds = idsOf(loaded.blocked);
  if (loaded.voiceState) {
    next.voiceOccupancy = occupancyOf(loaded.voiceState);
    next.voiceInitialized = true;
  }
  const servers = [...(loaded.servers ?? [])];
  if (initialServer && !servers.some((s) => s.id === initialServer.id)) servers.push(initialServer);
  next.servers = servers;
  // The first unread counts come from the servers themselves; the snapshot call only reports failure.
  next.channelUnreads = unreadsOfServers(servers);
  return next;
}
