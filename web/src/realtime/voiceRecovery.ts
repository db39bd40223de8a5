// What the call engine does after its voice socket came back.

export type VoiceRecovery = 'resync' | 'rejoin' | 'stop';

export interface VoiceRecoveryInputs {
  forceRejoin: boolean;
  peerConnected: boolean;
  appActive: boolean;
  hasSession: boolean;
  downtimeMs: number;
}

/** Keeps a live media connection; rejoins when the member is here or the gap was short; else stops. */
export function chooseVoiceRecovery(s: VoiceRecoveryInputs): VoiceRecovery {
  if (!s.forceRejoin && s.peerConnected) return 'resync';
  if (s.appActive || (s.hasSession && s.downtimeMs < 45_000)) return 'rejoin';
  return 'stop';
}
