// What the call engine and its parts take from outside: the voice socket, the call's audio and a
// way to make peer connections. The page hands in the real ones; tests hand in fakes.

import type { GatewayClient } from '../../realtime/GatewayClient';

export type VoiceGateway = Pick<GatewayClient,
  'isReady' | 'onEvent' | 'onStatus' | 'onReconnect' | 'voiceJoin' | 'voiceLeave' | 'voiceResync' | 'forgetVoiceSession' | 'sendVoiceOffer'
  | 'sendVoiceAnswer' | 'sendVoiceIce' | 'sendVoiceMute' | 'sendVoiceDeafen' | 'sendVoiceReaction' | 'sendVoiceHand' | 'sendVoiceModerate'
  | 'startVoiceRecording' | 'respondVoiceRecordingConsent' | 'controlVoiceRecording'
  | 'sendVoiceCamera' | 'sendVoiceScreen' | 'sendVoiceScreenQuality' | 'sendVoiceVideoSubscription' | 'sendVoiceQualityReport'>;

/** What the engine needs of the call's audio (CallAudio in the page; a fake in tests). */
export interface CallAudioPort {
  open(): void;
  close(): void;
  captureMic(): Promise<void>;
  /** Takes the microphone the settings now name, in place of the running one. */
  microphoneChanged(): Promise<void>;
  hasMicTrack(): boolean;
  outgoing(): { track: MediaStreamTrack; stream: MediaStream } | null;
  setMuted(muted: boolean): void;
  setDeafened(deafened: boolean): void;
  applySettings(): void;
  playRemote(userId: string, stream: MediaStream, kind: 'voice' | 'screenaudio'): void;
  removeRemote(userId: string): void;
  removeScreenAudio(userId: string): void;
  removeAllRemote(): void;
  applyRemoteGains(): void;
  resumePlayback(): void;
  startDetection(): void;
  stopDetection(): void;
}

export interface AudioHooks {
  onOutgoingTrackChange: (track: MediaStreamTrack) => void;
  onSpeaking: (ids: ReadonlySet<string>) => void;
  onMicHealth: (healthy: boolean, error?: unknown) => void;
  volumeOf: (userId: string) => number;
  mobile: boolean;
}

export type PeerFactory = (config: RTCConfiguration) => RTCPeerConnection;
