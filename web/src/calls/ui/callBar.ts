// Whether a call's bar is up over the screens: the shell marks it on its root so the phone's
// screens can make room for it.

import type { VoiceEngineApi } from '../voice/types';

/** In a call, or while a direct call connects; never over the voice room itself, which is the call's own view. */
export function callBarShown(engine: Pick<VoiceEngineApi, 'joined' | 'joining' | 'channelId'>, voiceRoomOpen: boolean): boolean {
  const directJoining = engine.joining && (engine.channelId?.startsWith('dm:') ?? false);
  return (engine.joined || directJoining) && !voiceRoomOpen;
}
