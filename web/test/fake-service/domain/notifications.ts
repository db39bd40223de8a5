// Whose notifications a member has muted, and who a channel message mentions. A mute names a
// channel or server the member belongs to, or another account; anything else is refused with the
// service's sentence, so a test of a refused mute meets the service's own answer.

import type { ServerRow, Store } from '../store';
import { refuse, type Refusal } from './refusal';
import { memberChannel, memberServer } from './servers';

export type MuteScope = 'channels' | 'dms' | 'servers';

const keyOf = (userId: string, id: string) => `${userId}:${id}`;

/** The member's muted ids of each scope. */
export function mutedScopes(store: Store, userId: string): { channelIds: string[]; dmUserIds: string[]; serverIds: string[] } {
  const mine = (set: Set<string>) => [...set].filter((k) => k.startsWith(`${userId}:`)).map((k) => k.slice(userId.length + 1));
  return { channelIds: mine(store.mutes.channels), dmUserIds: mine(store.mutes.dms), serverIds: mine(store.mutes.servers) };
}

/** Mutes or unmutes one channel, server or conversation for the member. */
export function setMute(store: Store, userId: string, scope: MuteScope, id: string, muted: boolean): true | Refusal {
  const user = store.users.get(userId);
  if (!user) return refuse(401, 'session expired');
  if (scope === 'channels') {
    const access = memberChannel(store, userId, id);
    if ('refused' in access) return access;
  } else if (scope === 'servers') {
    const access = memberServer(store, id, user);
    if ('refused' in access) return access;
  } else if (!store.users.has(id) || id === userId) {
    return refuse(404, 'user not found');
  }
  if (muted) store.mutes[scope].add(keyOf(userId, id));
  else store.mutes[scope].delete(keyOf(userId, id));
  return true;
}

// A handle after "@": 3 to 32 characters, letters, digits, "_" and inner dots.
const MENTION = /(^|[^\p{L}\p{N}_.])@([\p{L}\p{N}_](?:[\p{L}\p{N}_.]{1,30})[\p{L}\p{N}_])/gu;

/** The members of the server (never the author) whose handle the text names with "@". */
export function mentionedMembers(store: Store, server: ServerRow, authorId: string, content: string): string[] {
  const handles = new Set<string>();
  for (const match of content.matchAll(MENTION)) handles.add(match[2]!.toLowerCase());
  const found: string[] = [];
  for (const memberId of server.members.keys()) {
    const member = store.users.get(memberId);
    if (member && memberId !== authorId && handles.has(member.nickname.toLowerCase())) found.push(memberId);
  }
  return found;
}
