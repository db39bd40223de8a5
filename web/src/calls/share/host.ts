// What the video half of a call needs from the call engine, and the platform services it uses,
// kept narrow so the camera and screen share can be driven with fakes.

import type { GatewaySendMethods } from '../../realtime';
import type { VideoSettings } from './layers';

export type ShareGateway = Pick<GatewaySendMethods, 'sendVoiceCamera' | 'sendVoiceScreen' | 'sendVoiceScreenQuality' | 'sendVoiceVideoSubscription'>;

/** The call engine, as the camera and screen share see it. */
export interface ShareHost {
  /** The joined call's channel id; null outside a call. */
  channelId(): string | null;
  gateway(): ShareGateway | null;
  peerConnection(): RTCPeerConnection | null;
  /** Offer the changed outgoing tracks to the server. */
  renegotiate(): void;
  /** Rejoin the call keeping the voice session (a share stuck beyond recovery). */
  rejoin(): void;
  resumeAudioContext(): void;
  settings(): VideoSettings;
  /** The media-permission aware text for a camera failure. */
  cameraErrorMessage(error: unknown): string | Promise<string>;
}

export type ToastKind = 'info' | 'error' | 'success';

/** Platform services, replaceable in tests. */
export interface ShareEnvironment {
  media(): Pick<MediaDevices, 'getUserMedia' | 'getDisplayMedia'> | null;
  makeStream(tracks: MediaStreamTrack[]): MediaStream;
  /** Whether layers are sent (browsers other than non-Chromium WebKit, never the desktop app). */
  simulcast(): boolean;
  isMacDevice(): boolean;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  toast(message: string, kind: ToastKind): void;
  t(key: string, values?: Record<string, unknown>): string;
  uuid(): string;
  startSystemAudio(stream: MediaStream, signal: AbortSignal): Promise<void>;
  retainSystemAudioClone(track: MediaStreamTrack): MediaStreamTrack | undefined;
  isNativeAirPlayTrack(track: MediaStreamTrack): boolean;
  /** Full-screen control of the page, for the AirPlay-display curtain. */
  fullscreen: FullscreenControl;
}

export interface FullscreenControl {
  available(): boolean;
  element(): Element | null;
  curtain(): Element | null;
  request(element: Element): Promise<void>;
  exit(): Promise<void>;
  onChange(handler: () => void): () => void;
}

export function randomId(): string {
  const c = typeof crypto !== 'undefined' ? crypto : undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}
