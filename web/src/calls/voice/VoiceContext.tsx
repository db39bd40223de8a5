// The signed-in shell creates the call engine once and hands it to every view through this
// context. Outside the shell (tests, public pages) views see an idle call that does nothing.

import { createContext, useContext, type ReactNode } from 'react';
import type { VoiceEngineApi } from './types';

const NO_ONE: ReadonlySet<string> = new Set();
const nothing = () => undefined;

export const IDLE_VOICE: VoiceEngineApi = {
  channelId: null,
  participants: [],
  joined: false,
  joining: false,
  joinError: '',
  muted: false,
  deafened: false,
  hasMic: false,
  speakingUserIds: NO_ONE,
  mutedUserIds: NO_ONE,
  deafenedUserIds: NO_ONE,
  forceMutedUserIds: NO_ONE,
  handRaisedUserIds: NO_ONE,
  userVolumes: {},
  reactions: [],
  diagnostics: { iceConnectionState: 'new', connectionState: 'new', transport: 'unknown' },
  voiceMode: 'sfu',
  join: async () => undefined,
  leave: nothing,
  toggleMute: async () => undefined,
  toggleDeafen: nothing,
  setUserVolume: nothing,
  sendReaction: nothing,
  toggleHand: nothing,
  moderateParticipant: nothing,
  recording: null,
  startRecording: nothing,
  respondRecordingConsent: nothing,
  pauseRecording: nothing,
  resumeRecording: nothing,
  stopRecording: nothing,
};

const VoiceContext = createContext<VoiceEngineApi>(IDLE_VOICE);

export function VoiceProvider({ value, children }: { value: VoiceEngineApi; children: ReactNode }) {
  return <VoiceContext.Provider value={value}>{children}</VoiceContext.Provider>;
}

/** The member's call, as the shell's engine reports it. */
export function useVoice(): VoiceEngineApi {
  return useContext(VoiceContext);
}
