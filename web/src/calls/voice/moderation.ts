// What a moderator's action means for the member: a mute from above that only a moderator lifts,
// being put out of the call, and the service refusing the member's own moderation.

import type { OwnFlags, RosterState } from './roster';
import { withFlag } from './roster';

export interface ForceMuteOutcome {
  change: Partial<Pick<RosterState, 'forceMutedUserIds' | 'participants' | 'muted'>>;
  own?: OwnFlags;
  /** The member's microphone goes silent now. */
  silenceMic: boolean;
  /** The text key of what the member is told, when it is the member. */
  notice?: string;
}

/** A moderator muted (`on`) or released a member; `reason` says why, when the member is told. */
export function forceMute(state: RosterState, own: OwnFlags, selfId: string, userId: string, on: boolean, reason: unknown): ForceMuteOutcome {
  const change: ForceMuteOutcome['change'] = {
    forceMutedUserIds: withFlag(state.forceMutedUserIds, userId, on),
    participants: state.participants.map((p) => (p.userId === userId ? { ...p, forceMuted: on } : p)),
  };
  if (userId !== selfId) return { change, silenceMic: false };
  const silenceMic = on && !state.muted;
  if (silenceMic) change.muted = true;
  const notice = !on ? 'voiceModeration.youWereUnmuted' : reason === 'no_permission' ? 'voiceModeration.cannotSpeak' : 'voiceModeration.youWereMuted';
  return { change, own: { ...own, forceMuted: on }, silenceMic, notice };
}

/** Whether the member may turn the microphone on: not while a moderator holds it muted. */
export function mayUnmute(own: OwnFlags): boolean {
  return !own.forceMuted;
}

/** A moderation is sent only inside a call and never against the member. */
export function mayModerate(channelId: string | null, selfId: string, target: string): channelId is string {
  return channelId !== null && channelId !== '' && target !== selfId;
}

/** The member was disconnected by a moderator (an event about someone else changes nothing here). */
export function disconnectedByModerator(selfId: string, userId: unknown): boolean {
  return userId === selfId;
}

/** Why the service refused the member's own moderation. */
export function moderationDeniedText(reason: unknown): string {
  return reason === 'not_in_channel' ? 'voiceModeration.targetLeft' : 'voiceModeration.forbidden';
}
