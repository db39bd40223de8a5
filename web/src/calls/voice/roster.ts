// Who is in the call and what they are doing, as the service reports it: each handler takes the
// call's state and an event and says what changes, whose media leaves the call and which of the
// member's own states the service must hear again. The engine carries that out.

import { isObject } from '../../core/records/fields';
import type { VoiceParticipant } from './types';

/** The per-member flags of a call. */
export type RosterFlag = 'mutedUserIds' | 'deafenedUserIds' | 'forceMutedUserIds' | 'handRaisedUserIds' | 'speakingUserIds';

export interface RosterState {
  participants: readonly VoiceParticipant[];
  mutedUserIds: ReadonlySet<string>;
  deafenedUserIds: ReadonlySet<string>;
  forceMutedUserIds: ReadonlySet<string>;
  handRaisedUserIds: ReadonlySet<string>;
  speakingUserIds: ReadonlySet<string>;
  muted: boolean;
  deafened: boolean;
}

/** What the member did to themselves, which a resynced list does not know. */
export interface OwnFlags {
  hand: boolean;
  forceMuted: boolean;
}

/** One of the member's own states as the service is told it. */
export type Announcement = ['mute' | 'deafen', 'on' | 'off'];

export interface RosterOutcome {
  change: Partial<RosterState> & { joining?: boolean; joinError?: string };
  /** The member's own flags after the event, when it changed them. */
  own?: OwnFlags;
  /** Members whose sound and video leave the call. */
  dropped: string[];
  announce: Announcement[];
}

/** A set with the member in or out; the same set when nothing changes. */
export function withFlag(set: ReadonlySet<string>, userId: string, on: boolean): ReadonlySet<string> {
  if (set.has(userId) === on) return set;
  const next = new Set(set);
  if (on) next.add(userId);
  else next.delete(userId);
  return next;
}

export function participantsOf(raw: unknown): VoiceParticipant[] {
  if (!Array.isArray(raw)) return [];
  const out: VoiceParticipant[] = [];
  for (const p of raw) {
    if (!isObject(p) || typeof p.userId !== 'string' || !p.userId) continue;
    const entry: VoiceParticipant = { userId: p.userId, username: typeof p.username === 'string' ? p.username : '' };
    if (p.forceMuted === true) entry.forceMuted = true;
    if (p.handRaised === true) entry.handRaised = true;
    out.push(entry);
  }
  return out;
}

/** Announces whichever of the member's mute and deafen are on. */
function ownStatesOn(state: RosterState): Announcement[] {
  const out: Announcement[] = [];
  if (state.muted) out.push(['mute', 'on']);
  if (state.deafened) out.push(['deafen', 'on']);
  return out;
}

/**
 * A participant list: `fresh` after a join (the service knows nothing of the member yet), else a
 * resync (members missing from it have left; the member's own hand and moderator mute stand).
 */
export function participantList(state: RosterState, own: OwnFlags, selfId: string, raw: unknown, fresh: boolean): RosterOutcome {
  const participants = participantsOf(raw);
  const listed = new Set(participants.map((p) => p.userId));
  const nextOwn = fresh ? { hand: false, forceMuted: false } : own;
  const dropped = fresh ? [] : [...new Set([...state.mutedUserIds, ...state.deafenedUserIds, ...state.handRaisedUserIds, ...state.speakingUserIds])]
    .filter((userId) => !listed.has(userId) && userId !== selfId);
  const without = (set: ReadonlySet<string>) => (dropped.length === 0 ? set : new Set([...set].filter((id) => !dropped.includes(id))));
  const force = new Set(participants.filter((p) => p.forceMuted && p.userId !== selfId).map((p) => p.userId));
  const hands = new Set(participants.filter((p) => p.handRaised && p.userId !== selfId).map((p) => p.userId));
  if (nextOwn.forceMuted) force.add(selfId);
  if (nextOwn.hand) hands.add(selfId);
  const change: RosterOutcome['change'] = { joining: false, joinError: '', participants, forceMutedUserIds: force, handRaisedUserIds: hands };
  if (!fresh) {
    change.mutedUserIds = without(state.mutedUserIds);
    change.deafenedUserIds = without(state.deafenedUserIds);
    change.speakingUserIds = without(state.speakingUserIds);
  }
  const announce: Announcement[] = fresh ? ownStatesOn(state) : [['mute', state.muted ? 'on' : 'off'], ['deafen', state.deafened ? 'on' : 'off']];
  return { change, ...(fresh ? { own: nextOwn } : {}), dropped, announce };
}

/** A member came in: listed once, hand down; the newcomer must hear that the member is muted. */
export function memberJoined(state: RosterState, userId: string, username: string): RosterOutcome | null {
  if (!userId) return null;
  const change: RosterOutcome['change'] = { handRaisedUserIds: withFlag(state.handRaisedUserIds, userId, false) };
  if (!state.participants.some((p) => p.userId === userId)) change.participants = [...state.participants, { userId, username }];
  return { change, dropped: [], announce: ownStatesOn(state) };
}

/** A member left: off the list, every flag but the moderator's mute cleared, media gone. */
export function memberLeft(state: RosterState, userId: string): RosterOutcome | null {
  if (!userId) return null;
  return {
    change: {
      participants: state.participants.filter((p) => p.userId !== userId),
      mutedUserIds: withFlag(state.mutedUserIds, userId, false),
      deafenedUserIds: withFlag(state.deafenedUserIds, userId, false),
      handRaisedUserIds: withFlag(state.handRaisedUserIds, userId, false),
      speakingUserIds: withFlag(state.speakingUserIds, userId, false),
    },
    dropped: [userId],
    announce: [],
  };
}

/** A member's own mute or deafen. */
export function memberFlag(state: RosterState, flag: 'mutedUserIds' | 'deafenedUserIds', userId: string, on: boolean): RosterOutcome {
  return { change: { [flag]: withFlag(state[flag], userId, on) }, dropped: [], announce: [] };
}

/** A raised or lowered hand; the member's own as well, when it comes back from the service. */
export function handChanged(state: RosterState, own: OwnFlags, selfId: string, userId: string, on: boolean): RosterOutcome {
  return {
    change: {
      handRaisedUserIds: withFlag(state.handRaisedUserIds, userId, on),
      participants: state.participants.map((p) => (p.userId === userId ? { ...p, handRaised: on } : p)),
    },
    ...(userId === selfId ? { own: { ...own, hand: on } } : {}),
    dropped: [],
    announce: [],
  };
}
