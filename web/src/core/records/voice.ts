import { isObject, list } from './fields';

/** One member in a voice room as the service lists them; further fields pass through as sent. */
export interface VoiceParticipantEntry {
  userId: string;
  username?: string;
  [field: string]: unknown;
}

/** The entries of a participants list that name a member. */
export function voiceParticipants(raw: unknown): VoiceParticipantEntry[] {
  return list(raw).filter(isObject).filter((p) => typeof p.userId === 'string') as VoiceParticipantEntry[];
}

/** A direct call ringing for the member. */
export interface IncomingCall {
  callerId: string;
  callerUsername: string;
  channelId: string;
}
