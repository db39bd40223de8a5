// The video half's state as one snapshot object, replaced whole on every change, so the engine's
// hook can subscribe to it.

export type ScreenShareMode = 'desktop' | 'airplay' | 'native-airplay';
export type AirPlayShareState = 'idle' | 'picking' | 'confirming' | 'entering' | 'active' | 'ready';
export type ScreenQuality = 'auto' | '2k' | '1080' | '720' | '480' | '360';
export const SCREEN_QUALITIES: readonly ScreenQuality[] = ['auto', '2k', '1080', '720', '480', '360'];

export interface VideoSnapshot {
  cameraOn: boolean;
  localCameraStream: MediaStream | null;
  remoteCameraStreams: ReadonlyMap<string, MediaStream>;
  screenSharing: boolean;
  screenShareMode: ScreenShareMode | null;
  localScreenStream: MediaStream | null;
  localScreenShareSessionId: string | null;
  remoteScreenStreams: ReadonlyMap<string, MediaStream>;
  remoteScreenShareSessionIds: ReadonlyMap<string, string>;
  screenSharePromptOpen: boolean;
  airPlayShareState: AirPlayShareState;
  /** A dictionary key, or empty. */
  airPlayCaptureError: string;
  airPlaySurfaceUnverified: boolean;
  airPlayPreviewStream: MediaStream | null;
  screenQualities: Readonly<Record<string, ScreenQuality>>;
}

export function emptyVideoSnapshot(): VideoSnapshot {
  return {
    cameraOn: false,
    localCameraStream: null,
    remoteCameraStreams: new Map(),
    screenSharing: false,
    screenShareMode: null,
    localScreenStream: null,
    localScreenShareSessionId: null,
    remoteScreenStreams: new Map(),
    remoteScreenShareSessionIds: new Map(),
    screenSharePromptOpen: false,
    airPlayShareState: 'idle',
    airPlayCaptureError: '',
    airPlaySurfaceUnverified: false,
    airPlayPreviewStream: null,
    screenQualities: {},
  };
}

export class VideoStore {
  private snap = emptyVideoSnapshot();
  private readonly listeners = new Set<() => void>();

  get(): VideoSnapshot {
    return this.snap;
  }

  update(patch: Partial<VideoSnapshot>): void {
    let changed = false;
    for (const key of Object.keys(patch) as (keyof VideoSnapshot)[]) {
      if (this.snap[key] !== patch[key]) changed = true;
    }
    if (!changed) return;
    this.snap = { ...this.snap, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

/** A copy of a map with one entry set or removed. */
export function withEntry<V>(map: ReadonlyMap<string, V>, key: string, value: V | undefined): ReadonlyMap<string, V> {
  const next = new Map(map);
  if (value === undefined) next.delete(key);
  else next.set(key, value);
  return next;
}
