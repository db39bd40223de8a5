// What the call sends for a camera and a screen share: capture constraints, per-layer bitrates and
// frame rates, content hints and degradation preferences, all derived from the member's screen
// settings and the captured track. Pure rules, so every quality choice can be checked as a table.

/** The part of the voice settings that shapes video. */
export interface VideoSettings {
  cameraDeviceId?: string | undefined;
  screenResolution?: string | undefined;
  screenFps?: number | undefined;
  screenContentMode?: string | undefined;
  screenTopLayerPriority?: boolean | undefined;
}

export type ScreenResolution = '1080' | '1440' | 'source';
export type EncodingPhase = 'startup' | 'steady';
export type LayerId = 'h' | 'm' | 'l';
export const LAYER_IDS: readonly LayerId[] = ['h', 'm', 'l'];

export interface LayerSpec {
  rid: LayerId;
  scaleResolutionDownBy: number;
  maxBitrate: number;
  maxFramerate: number;
}

/** What the screen sender is configured from. */
export interface ScreenSenderParams {
  sourceHeight: number;
  sourceWidth?: number | undefined;
  frameRate: number;
  highBitrate: number;
  topLayerPriority: boolean;
  nativeAirPlay: boolean;
  contentMode: string;
}

export function screenResolution(settings: VideoSettings): ScreenResolution {
  const r = settings.screenResolution;
  return r === '1440' || r === 'source' ? r : '1080';
}

export function screenFrameRate(settings: VideoSettings): number {
  if (settings.screenContentMode === 'detail') return 30;
  if (settings.screenContentMode === 'motion') return 60;
  const fps = settings.screenFps;
  return typeof fps === 'number' && Number.isFinite(fps) && fps > 0 ? fps : 30;
}

export function highLayerBitrate(resolution: ScreenResolution, frameRate: number): number {
  if (frameRate >= 60) return 7_500_000;
  return resolution === '1080' ? 5_000_000 : 5_500_000;
}

export function screenContentHint(p: Pick<ScreenSenderParams, 'nativeAirPlay' | 'contentMode' | 'frameRate'>): 'motion' | 'detail' {
  if (p.nativeAirPlay) return 'motion';
  if (p.contentMode === 'detail') return 'detail';
  if (p.contentMode === 'motion' || p.frameRate >= 60) return 'motion';
  return 'detail';
}

export function screenDegradation(phase: EncodingPhase, p: Pick<ScreenSenderParams, 'nativeAirPlay' | 'frameRate'>): RTCDegradationPreference {
  if (phase === 'startup') return 'maintain-resolution';
  return p.nativeAirPlay || p.frameRate >= 60 ? 'maintain-framerate' : 'maintain-resolution';
}

const positive = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

export function screenSenderParams(
  settings: VideoSettings,
  track: { width?: number | undefined; height?: number | undefined },
  nativeAirPlay = false,
): ScreenSenderParams {
  const resolution = screenResolution(settings);
  const frameRate = screenFrameRate(settings);
  return {
    sourceHeight: positive(track.height) ? track.height : resolution === '1080' ? 1080 : 1440,
    sourceWidth: positive(track.width) ? track.width : undefined,
    frameRate,
    highBitrate: highLayerBitrate(resolution, frameRate),
    topLayerPriority: settings.screenTopLayerPriority === true,
    nativeAirPlay,
    contentMode: settings.screenContentMode ?? 'auto',
  };
}

const round2 = (x: number) => Math.round(x * 100) / 100;

export function screenLayers(p: ScreenSenderParams): LayerSpec[] {
  const short = p.sourceWidth !== undefined ? Math.min(p.sourceWidth, p.sourceHeight) : p.sourceHeight;
  const top = p.topLayerPriority;
  return [
    { rid: 'h', scaleResolutionDownBy: 1, maxBitrate: p.highBitrate, maxFramerate: p.frameRate },
    {
      rid: 'm',
      scaleResolutionDownBy: Math.max(1.5, round2(short / 720)),
      maxBitrate: top ? 700_000 : 2_000_000,
      maxFramerate: Math.min(p.frameRate, top ? 24 : 30),
    },
    {
      rid: 'l',
      scaleResolutionDownBy: Math.max(2.25, round2(short / 480)),
      maxBitrate: top ? 200_000 : 500_000,
      maxFramerate: Math.min(p.frameRate, top ? 18 : 24),
    },
  ];
}

export const CAMERA_LAYERS: readonly LayerSpec[] = [
  { rid: 'h', scaleResolutionDownBy: 1, maxBitrate: 1_200_000, maxFramerate: 30 },
  { rid: 'm', scaleResolutionDownBy: 2, maxBitrate: 450_000, maxFramerate: 30 },
  { rid: 'l', scaleResolutionDownBy: 4, maxBitrate: 150_000, maxFramerate: 15 },
];

/** The one encoding a camera gets where layers are not sent. */
export const CAMERA_SINGLE: RTCRtpEncodingParameters = { maxBitrate: 1_200_000, maxFramerate: 30 };

export const SCREEN_AUDIO_MAX_BITRATE = 192_000;

/**
 * WebKit engines other than Chromium, and the desktop application, send one plain encoding; every
 * other browser sends layers.
 */
export function simulcastAllowed(userAgent: string, desktopApp: boolean): boolean {
  if (desktopApp) return false;
  const webkit = /AppleWebKit\//.test(userAgent) && !/(Chrome|Chromium|Edg|OPR|Android)\//.test(userAgent);
  return !webkit;
}

// --- capture ------------------------------------------------------------------------------------

export function cameraConstraints(deviceId: string | undefined): MediaStreamConstraints {
  const video: MediaTrackConstraints = {
    width: { ideal: 1280, max: 1280 },
    height: { ideal: 720, max: 720 },
    frameRate: { ideal: 30, max: 30 },
    aspectRatio: { ideal: 16 / 9 },
    resizeMode: 'crop-and-scale',
  } as MediaTrackConstraints;
  if (deviceId) video.deviceId = { exact: deviceId };
  return { video, audio: false };
}

export function screenVideoConstraints(settings: VideoSettings): MediaTrackConstraints {
  const fps = screenFrameRate(settings);
  const video: MediaTrackConstraints = { frameRate: { ideal: fps, max: fps } };
  const resolution = screenResolution(settings);
  if (resolution === '1080') Object.assign(video, { width: { ideal: 1920 }, height: { ideal: 1080 } });
  else if (resolution === '1440') Object.assign(video, { width: { ideal: 2560 }, height: { ideal: 1440 } });
  return video;
}

/** Platform support that changes the display-capture options. */
export interface CaptureSupport {
  restrictOwnAudio: boolean;
}

export function screenAudioConstraints(): MediaTrackConstraints {
  return {
    echoCancellation: false,
    noiseSuppression: false,
    autoGainControl: false,
    channelCount: { ideal: 2 },
    sampleRate: { ideal: 48_000 },
    suppressLocalAudioPlayback: false,
    restrictOwnAudio: true,
  } as MediaTrackConstraints;
}

/** Options of the display pick for a plain screen share. */
export function displayMediaOptions(settings: VideoSettings, withSound: boolean, support: CaptureSupport): DisplayMediaStreamOptions {
  const options: Record<string, unknown> = {
    video: screenVideoConstraints(settings),
    audio: withSound ? screenAudioConstraints() : false,
    surfaceSwitching: 'include',
    selfBrowserSurface: 'exclude',
  };
  if (withSound) {
    options.systemAudio = support.restrictOwnAudio ? 'include' : 'exclude';
    options.windowAudio = 'window';
  }
  return options as DisplayMediaStreamOptions;
}

/** Options of the whole-display pick that captures a mirrored device. */
export function airPlayDisplayOptions(settings: VideoSettings): DisplayMediaStreamOptions {
  return {
    video: { ...screenVideoConstraints(settings), displaySurface: 'monitor' },
    audio: false,
    monitorTypeSurfaces: 'include',
    selfBrowserSurface: 'exclude',
  } as DisplayMediaStreamOptions;
}

export function captureSupport(): CaptureSupport {
  const supported = typeof navigator !== 'undefined' ? navigator.mediaDevices?.getSupportedConstraints?.() : undefined;
  return { restrictOwnAudio: Boolean(supported && (supported as Record<string, unknown>).restrictOwnAudio) };
}
