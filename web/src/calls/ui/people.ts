// Who is in the call as the views list them, and the participant helpers the shell uses.

import type { User } from '../../core/records/user';
import type { VoiceEngineApi, VoiceParticipant, VoiceReaction } from '../voice/types';

export interface Person { userId: string; name: string; avatarUrl?: string | undefined; self: boolean }

export function displayName(user: Pick<User, 'nickname' | 'username'> | undefined, fallback: string): string {
  return user ? user.nickname || user.username || fallback : fallback;
}

/** The current user first when joined, then the others in the service's order. */
export function peopleOf(participants: readonly VoiceParticipant[], joined: boolean, me: User, users: readonly User[]): Person[] {
  const byId = new Map(users.map((u) => [u.id, u]));
  const out: Person[] = [];
  if (joined) out.push({ userId: me.id, name: displayName(me, me.id), avatarUrl: me.avatarUrl, self: true });
  for (const p of participants) {
    if (joined && p.userId === me.id) continue;
    const user = byId.get(p.userId);
    out.push({ userId: p.userId, name: displayName(user, p.username || p.userId.slice(0, 8)), avatarUrl: user?.avatarUrl, self: p.userId === me.id });
  }
  return out;
}

/** Users who show a screen or a camera, the own ones included. */
export function liveSets(engine: VoiceEngineApi, myId: string): { screens: Set<string>; cameras: Set<string> } {
  const screens = new Set<string>(engine.remoteScreenStreams?.keys() ?? []);
  const cameras = new Set<string>(engine.remoteCameraStreams?.keys() ?? []);
  if (engine.localScreenStream) screens.add(myId);
  if (engine.localCameraStream) cameras.add(myId);
  return { screens, cameras };
}

export function flagSets(participants: readonly VoiceParticipant[]): { forceMuted: Set<string>; handRaised: Set<string> } {
  return {
    forceMuted: new Set(participants.filter((p) => p.forceMuted).map((p) => p.userId)),
    handRaised: new Set(participants.filter((p) => p.handRaised).map((p) => p.userId)),
  };
}

export function withId(set: ReadonlySet<string>, id: string, on: boolean): Set<string> {
  const next = new Set(set);
  if (on) next.add(id);
  else next.delete(id);
  return next;
}

export function intersect(set: ReadonlySet<string>, ids: Iterable<string>): Set<string> {
  const keep = new Set(ids);
  return new Set([...set].filter((id) => keep.has(id)));
}

export function latestReaction(reactions: readonly VoiceReaction[], userId: string): VoiceReaction | null {
  for (let i = reactions.length - 1; i >= 0; i--) if (reactions[i]!.userId === userId) return reactions[i]!;
  return null;
}

export function appendLast<T>(list: readonly T[], item: T, n: number): T[] {
  return [...list, item].slice(-n);
}

export function mayModerate(inCall: boolean, server: { ownerId?: string; canManageChannels?: boolean } | null, myId: string): boolean {
  return inCall && !!server && (server.ownerId === myId || server.canManageChannels === true);
}
