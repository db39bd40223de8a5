// The shape of a call as the views see it. The engine (useVoiceEngine) owns every value here;
// views only read them and call the operations.

import type { VoiceDiagnostics as CallDiagnostics } from '../quality/diagnostics';
import type { VideoSnapshot } from '../share/store';
import type { VideoOperations } from '../share/VideoCall';

/** One occupant of the call as the service lists it. */
export interface VoiceParticipant {
  userId: string;
  username: string;
  forceMuted?: boolean;
  handRaised?: boolean;
}

export interface VoiceReaction {
  /** Counter local to the engine, for keys and expiry. */
  id: number;
  userId: string;
  emoji: string;
}

export type RecordingStatus = 'requesting_consent' | 'recording' | 'paused' | 'processing' | 'ready' | 'failed' | 'cancelled';

export interface RecordingConsent {
  userId: string;
  status: string;
}

/** The latest recording state of the call; timestamps are whatever the service sends, compared as given. */
export interface RecordingState {
  recordingId: string;
  channelId: string;
  status: RecordingStatus;
  revision?: number;
  updatedAt?: string | number;
  requestedAt?: string | number;
  includeCameras?: boolean;
  consents: RecordingConsent[];
  [field: string]: unknown;
}

export type ScreenResolution = '1080' | '1440' | 'source';
export type ScreenContentMode = 'auto' | 'detail' | 'motion';

/** The member's voice, sound, notification and screen-share preferences (kept in local storage). */
export interface VoiceSettings {
  micDeviceId: string;
  micVolume: number;
  noiseSuppression: boolean;
  pushToTalk: boolean;
  pushToTalkKey: string;
  cameraDeviceId: string;
  voiceEventSounds: boolean;
  messageSounds: boolean;
  callSounds: boolean;
  pushNotifications: boolean;
  pushNotifyDMs: boolean;
  pushNotifyMentions: boolean;
  pushNotifyCalls: boolean;
  pushNotifyChannels: boolean;
  soundVolume: number;
  screenResolution: ScreenResolution;
  screenFps: 30 | 60;
  screenContentMode: ScreenContentMode;
  screenTopLayerPriority: boolean;
}

export type ModerationAction = 'mute' | 'unmute' | 'disconnect';

export type TransportLabel = 'turn' | 'stun-only' | 'unknown';

/** What the engine itself knows of the connection, and the diagnostics record grown from it. */
export interface VoiceDiagnostics extends Partial<Omit<CallDiagnostics, 'transport'>> {
  iceConnectionState: string;
  connectionState: string;
  transport: TransportLabel;
  [field: string]: unknown;
}

/** Camera and screen share: the video half's state and operations (absent before an engine exists). */
export interface VoiceShareSurface extends Partial<VideoSnapshot>, Partial<VideoOperations> {}

/** The object the call engine returns. */
export interface VoiceEngineApi extends VoiceShareSurface {
  /** The call's channel id, null outside a call. */
  channelId: string | null;
  participants: readonly VoiceParticipant[];
  joined: boolean;
  joining: boolean;
  /** Display text; empty when none. */
  joinError: string;
  muted: boolean;
  deafened: boolean;
  hasMic: boolean;
  speakingUserIds: ReadonlySet<string>;
  mutedUserIds: ReadonlySet<string>;
  deafenedUserIds: ReadonlySet<string>;
  forceMutedUserIds: ReadonlySet<string>;
  handRaisedUserIds: ReadonlySet<string>;
  /** User id → playback volume in percent, 0 to 200 (absent = 100). */
  userVolumes: Readonly<Record<string, number>>;
  reactions: readonly VoiceReaction[];
  diagnostics: VoiceDiagnostics;
  voiceMode: 'sfu';
  join: (channelId: string, listenOnly?: boolean) => Promise<void>;
  leave: () => void;
  toggleMute: () => Promise<void>;
  toggleDeafen: () => void;
  setUserVolume: (userId: string, percent: number) => void;
  sendReaction: (emoji: string) => void;
  toggleHand: () => void;
  moderateParticipant: (userId: string, action: ModerationAction) => void;
  recording: RecordingState | null;
  startRecording: () => void;
  respondRecordingConsent: (accepted: boolean) => void;
  pauseRecording: () => void;
  resumeRecording: () => void;
  stopRecording: () => void;
}
