// The video half of a call: the camera, the screen share (a display, a mirrored device captured as
// a display, or the desktop AirPlay receiver's stream), the others' screens and cameras, and the
// viewer's wishes. The call engine owns one and forwards its peer-connection and event hooks.

import type { NativeAirPlayPlayer } from '../airplay/player';
import { Camera } from './camera';
import { captureErrorKey, isCancelledPick, stopTracks } from './capture';
import type { ShareEnvironment, ShareHost } from './host';
import { airPlayDisplayOptions, captureSupport, displayMediaOptions } from './layers';
import { RemoteVideo, type RemoteVideoKind } from './remoteVideo';
import { ScreenShare, type ScreenSample, type ScreenSampleResult, type ScreenStatsTargets } from './screenShare';
import { VideoStore, type ScreenQuality, type VideoSnapshot } from './store';

/** The operations the engine returns for video. */
export interface VideoOperations {
  toggleCamera(): Promise<void>;
  toggleScreenShare(): void;
  beginScreenShare(withSound: boolean): Promise<void>;
  switchScreenShare(): Promise<void>;
  dismissScreenSharePrompt(): void;
  prepareAirPlayScreenShare(): Promise<void>;
  retryAirPlayScreenShare(): void;
  startPreparedAirPlayShare(): Promise<void>;
  resetAirPlayScreenShare(): void;
  shareNativeAirPlay(player: NativeAirPlayPlayer): boolean;
  requestScreenQuality(userId: string, quality: ScreenQuality): void;
  requestVideoSubscription(userId: string, kind: RemoteVideoKind, level: string, mode: string): void;
}

const UNSAFE_SURFACES = new Set(['window', 'browser', 'application']);

export class VideoCall implements VideoOperations {
  readonly store = new VideoStore();
  private readonly camera: Camera;
  private readonly screen: ScreenShare;
  private readonly remote: RemoteVideo;
  private pick = 0;
  private systemAudio: AbortController | null = null;
  private nativePlayer: NativeAirPlayPlayer | null = null;
  private offFullscreen: (() => void) | null = null;

  constructor(
    private readonly host: ShareHost,
    private readonly env: ShareEnvironment,
  ) {
    this.camera = new Camera(host, env, this.store);
    this.screen = new ScreenShare(host, env, this.store);
    this.remote = new RemoteVideo(host, env, this.store);
    this.screen.onAirPlayStopped = () => this.resetAirPlay(false);
  }

  snapshot(): VideoSnapshot {
    return this.store.get();
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  // --- hooks the engine calls --------------------------------------------------------------------

  /** A new peer connection, before its first offer: send what is live, drop what ended. */
  attach(pc: RTCPeerConnection): void {
    this.screen.attach(pc);
    this.camera.attach(pc);
  }

  /** Tell the others again what this member shares (after the participant list changed). */
  reannounce(): void {
    this.camera.reannounce();
    this.screen.reannounce();
  }

  onConnectionState(state: RTCPeerConnectionState): void {
    if (state === 'connected') this.screen.onConnected();
  }

  onScreenLayers(kind: string | undefined, rids: readonly string[] | undefined): void {
    this.screen.onLayers(kind, rids);
  }

  onRemoteScreen(userId: string, state: string | undefined, shareId?: string, streamId?: string): void {
    this.remote.onScreenState(userId, state, shareId, streamId);
  }

  addRemoteVideo(userId: string, kind: string, track: MediaStreamTrack, stream?: MediaStream | null): void {
    this.remote.add(userId, kind, track, stream);
  }

  dropUser(userId: string): void {
    this.remote.dropUser(userId);
  }

  keepUsers(userIds: ReadonlySet<string>): void {
    this.remote.keepOnly(userIds);
  }

  /** A rejoin: the new connection brings the remote screens and cameras again. */
  clearRemote(): void {
    this.remote.clear(false);
  }

  /** The call ended: stop everything without announcing it. */
  teardown(): void {
    this.screen.teardown();
    this.camera.teardown();
    this.resetAirPlay(true);
    this.remote.clear(true);
  }

  /** For the statistics sampler. */
  screenStatsTargets(): ScreenStatsTargets | null {
    return this.screen.statsTargets();
  }

  remoteScreenTrackIds(): Set<string> {
    return this.remote.screenTrackIds();
  }

  onScreenSample(sample: ScreenSample): ScreenSampleResult | null {
    return this.screen.onSample(sample);
  }

  // --- operations --------------------------------------------------------------------------------

  toggleCamera(): Promise<void> {
    return this.camera.toggle();
  }

  toggleScreenShare(): void {
    if (this.screen.sharing) {
      this.screen.stop();
      return;
    }
    this.pick++;
    this.clearPreview();
    this.store.update({ airPlayShareState: 'idle', airPlayCaptureError: '', airPlaySurfaceUnverified: false, screenSharePromptOpen: true });
  }

  async beginScreenShare(withSound: boolean): Promise<void> {
    const pick = ++this.pick;
    this.store.update({ screenSharePromptOpen: false });
    const channelId = this.host.channelId();
    const media = this.env.media();
    if (!channelId || !this.host.gateway() || this.screen.sharing || !media?.getDisplayMedia) return;
    let stream: MediaStream;
    try {
      stream = await media.getDisplayMedia(displayMediaOptions(this.host.settings(), withSound, captureSupport()));
    } catch (error) {
      if (!isCancelledPick(error)) this.env.toast(this.env.t(captureErrorKey(error)), 'error');
      return;
    }
    const current = () => pick === this.pick && this.host.channelId() === channelId && !this.screen.sharing;
    if (withSound && current()) {
      const abort = new AbortController();
      this.systemAudio = abort;
      try {
        await this.env.startSystemAudio(stream, abort.signal);
      } catch {
        // The share goes on without the computer's sound; the notice below says so.
      } finally {
        if (this.systemAudio === abort) this.systemAudio = null;
      }
    }
    if (!current()) {
      stopTracks(stream);
      return;
    }
    if (withSound && stream.getAudioTracks().length === 0) {
      this.env.toast(this.env.t(this.env.isMacDevice() ? 'screenShare.audioUnavailableMac' : 'screenShare.audioUnavailable'), 'info');
    }
    this.screen.publish(stream, 'desktop', withSound);
  }

  switchScreenShare(): Promise<void> {
    return this.screen.switchSource();
  }

  dismissScreenSharePrompt(): void {
    this.resetAirPlay(true);
  }

  async prepareAirPlayScreenShare(): Promise<void> {
    const channelId = this.host.channelId();
    const media = this.env.media();
    if (!channelId || !this.host.gateway() || this.screen.sharing) return;
    this.clearPreview();
    const pick = ++this.pick;
    this.store.update({ airPlayCaptureError: '', airPlaySurfaceUnverified: false, airPlayShareState: 'picking' });
    let stream: MediaStream;
    try {
      if (!media?.getDisplayMedia) throw Object.assign(new Error('getDisplayMedia'), { name: 'NotSupportedError' });
      stream = await media.getDisplayMedia(airPlayDisplayOptions(this.host.settings()));
    } catch (error) {
      if (pick === this.pick) this.store.update({ airPlayShareState: 'ready', airPlayCaptureError: captureErrorKey(error) });
      return;
    }
    if (pick !== this.pick) {
      stopTracks(stream);
      return;
    }
    const video = stream.getVideoTracks()[0];
    if (!video || video.readyState !== 'live') {
      stopTracks(stream);
      this.store.update({ airPlayShareState: 'ready', airPlayCaptureError: 'screenShare.errors.notFound' });
      return;
    }
    const surface = (typeof video.getSettings === 'function' ? video.getSettings() : {}) as { displaySurface?: string };
    if (surface.displaySurface && UNSAFE_SURFACES.has(surface.displaySurface)) {
      stopTracks(stream);
      this.store.update({ airPlayShareState: 'ready', airPlayCaptureError: 'screenShare.airPlay.fullDisplayRequired' });
      return;
    }
    video.addEventListener('ended', () => {
      if (this.store.get().airPlayPreviewStream !== stream) return;
      this.store.update({ airPlayPreviewStream: null, airPlayShareState: 'ready', airPlayCaptureError: 'screenShare.errors.unreadable' });
    });
    this.store.update({ airPlayPreviewStream: stream, airPlaySurfaceUnverified: !surface.displaySurface, airPlayShareState: 'confirming' });
  }

  async startPreparedAirPlayShare(): Promise<void> {
    const s = this.store.get();
    const preview = s.airPlayPreviewStream;
    const curtain = this.env.fullscreen.curtain();
    if (s.airPlayShareState !== 'confirming' || !preview || !curtain) return;
    const pick = this.pick;
    const channelId = this.host.channelId();
    this.store.update({ airPlayCaptureError: '', airPlayShareState: 'entering' });
    try {
      if (!this.env.fullscreen.available()) throw new Error('fullscreen');
      await this.env.fullscreen.request(curtain);
    } catch {
      this.store.update({ airPlayShareState: 'confirming', airPlayCaptureError: 'screenShare.airPlay.fullscreenFailed' });
      return;
    }
    const now = this.store.get();
    const video = preview.getVideoTracks()[0];
    const changed =
      pick !== this.pick ||
      !now.screenSharePromptOpen ||
      this.host.channelId() !== channelId ||
      !channelId ||
      this.screen.sharing ||
      this.env.fullscreen.element() !== curtain ||
      now.airPlayPreviewStream !== preview ||
      !video ||
      video.readyState !== 'live';
    if (changed) {
      this.resetAirPlay(false);
      return;
    }
    // The preview becomes the share: it must not be stopped as a preview any more.
    this.store.update({ airPlayPreviewStream: null });
    if (!this.screen.publish(preview, 'airplay', false)) {
      this.resetAirPlay(false);
      return;
    }
    this.store.update({ airPlayShareState: 'active' });
    this.offFullscreen?.();
    this.offFullscreen = this.env.fullscreen.onChange(() => {
      if (this.screen.mode === 'airplay' && this.env.fullscreen.element() !== curtain) this.screen.stop();
    });
  }

  retryAirPlayScreenShare(): void {
    this.pick++;
    this.clearPreview();
    this.store.update({ airPlayCaptureError: '', airPlaySurfaceUnverified: false, airPlayShareState: 'ready' });
  }

  resetAirPlayScreenShare(): void {
    this.resetAirPlay(false);
  }

  shareNativeAirPlay(player: NativeAirPlayPlayer): boolean {
    if (!this.store.get().screenSharePromptOpen || !this.screen.publish(player.stream, 'native-airplay', player.stream.getAudioTracks().length > 0)) {
      player.stop();
      return false;
    }
    this.nativePlayer = player;
    player.markShared();
    player.setOnSource((state) => {
      this.env.toast(this.env.t(state === 'lost' ? 'nativeAirPlay.phoneAway' : 'nativeAirPlay.phoneBack'), 'info');
    });
    player.setOnEnded((kind, report) => {
      console.info('[airplay] share ended', report);
      if (kind === 'ended') this.env.toast(this.env.t('nativeAirPlay.disconnected'), 'info');
      else this.env.toast(`${this.env.t('nativeAirPlay.shareEnded')} ${report}`, 'error');
      if (this.nativePlayer === player && this.screen.mode === 'native-airplay') this.screen.stop();
    });
    this.store.update({ screenSharePromptOpen: false });
    return true;
  }

  requestScreenQuality(userId: string, quality: ScreenQuality): void {
    this.remote.requestScreenQuality(userId, quality);
  }

  requestVideoSubscription(userId: string, kind: RemoteVideoKind, level: string, mode: string): void {
    this.remote.requestVideoSubscription(userId, kind, level, mode);
  }

  // --- internals ---------------------------------------------------------------------------------

  private clearPreview(): void {
    const preview = this.store.get().airPlayPreviewStream;
    if (preview) stopTracks(preview);
    this.store.update({ airPlayPreviewStream: null });
  }

  private resetAirPlay(closePrompt: boolean): void {
    // A share of the mirrored device ends with its curtain or its player; stopping it comes back here.
    if (this.screen.mode === 'airplay' || this.screen.mode === 'native-airplay') {
      this.screen.stop();
      if (closePrompt) this.store.update({ screenSharePromptOpen: false });
      return;
    }
    this.pick++;
    this.systemAudio?.abort();
    this.systemAudio = null;
    const player = this.nativePlayer;
    this.nativePlayer = null;
    player?.stop();
    this.clearPreview();
    this.offFullscreen?.();
    this.offFullscreen = null;
    this.store.update({
      airPlayShareState: 'idle',
      airPlayCaptureError: '',
      airPlaySurfaceUnverified: false,
      ...(closePrompt ? { screenSharePromptOpen: false } : {}),
    });
    const curtain = this.env.fullscreen.curtain();
    if (curtain && this.env.fullscreen.element() === curtain) void this.env.fullscreen.exit().catch(() => undefined);
  }
}
