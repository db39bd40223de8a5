// The member's own screen share once a stream is in hand: its senders on the call's peer
// connection, their configuration, the uplink adaptation and stall recovery fed by the statistics,
// switching the source, and stopping.

import { adaptScreenUplink, initialAdaptation, nextEncodingPhase, type AdaptationState } from './adaptation';
import { isCancelledPick, stopTracks } from './capture';
import { removeSender } from './camera';
import type { AdaptationLevel, ScreenEncodingPlan } from './encodings';
import type { ShareEnvironment, ShareHost } from './host';
import {
  captureSupport,
  displayMediaOptions,
  screenAudioConstraints,
  screenSenderParams,
  screenVideoConstraints,
  type EncodingPhase,
  type ScreenSenderParams,
} from './layers';
import {
  addScreenAudioSender,
  addScreenVideoSender,
  configureScreenAudioSender,
  configureScreenVideoSender,
  type AddedSender,
} from './senders';
import { checkScreenStall, initialStall, type StallState } from './stall';
import type { ScreenShareMode, VideoStore } from './store';

interface ActiveShare {
  mode: ScreenShareMode;
  stream: MediaStream;
  shareId: string;
  video: MediaStreamTrack;
  audio: MediaStreamTrack | null;
  videoSender: AddedSender | null;
  audioSender: AddedSender | null;
  withSound: boolean;
  startedAt: number;
  firstFrameMs: number | undefined;
  adaptation: AdaptationState;
  stall: StallState;
  phase: EncodingPhase;
  plan: ScreenEncodingPlan | null;
  size: string;
  unwatch: (() => void)[];
}

/** One statistics sample of the own share, as the quality sampler reads it. */
export interface ScreenSample {
  now: number;
  connected: boolean;
  signalingStable: boolean;
  availableOutgoingBitrate?: number | undefined;
  bitrate?: number | undefined;
  reason: string;
  framesEncoded: number;
  framesDropped: number;
  framesEncodedTotal?: number | undefined;
  bytesSentTotal?: number | undefined;
  sourceFrames?: number | undefined;
  audioBytesSentTotal?: number | undefined;
}

export interface ScreenSampleResult {
  adaptationLevel: AdaptationLevel;
  firstFrameMs: number | undefined;
  videoRecoveryAttempts: number;
  audioRecoveryAttempts: number;
}

/** What the statistics sampler reads for the own share. */
export interface ScreenStatsTargets {
  videoSender: RTCRtpSender | null;
  audioSender: RTCRtpSender | null;
  video: MediaStreamTrack;
  audio: MediaStreamTrack | null;
  startedAt: number;
}

const MUTED_RECOVERY_MS = 1500;

export class ScreenShare {
  private share: ActiveShare | null = null;
  private activeRids: ReadonlySet<string> | null = null;
  private chain: Promise<void> = Promise.resolve();
  private switching = false;
  /** Called when a share of mode "airplay" or "native-airplay" stops. */
  onAirPlayStopped: () => void = () => undefined;

  constructor(
    private readonly host: ShareHost,
    private readonly env: ShareEnvironment,
    private readonly store: VideoStore,
  ) {}

  get sharing(): boolean {
    return this.share !== null;
  }

  get mode(): ScreenShareMode | null {
    return this.share?.mode ?? null;
  }

  get audioTrack(): MediaStreamTrack | null {
    return this.share?.audio ?? null;
  }

  /** Publishes a captured stream as the share; false (with the tracks stopped) when it cannot. */
  publish(stream: MediaStream, mode: ScreenShareMode, withSound = stream.getAudioTracks().length > 0): boolean {
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    const video = stream.getVideoTracks()[0];
    if (!channelId || !gateway || this.share || !video || video.readyState !== 'live') {
      stopTracks(stream);
      return false;
    }
    const shareId = this.env.uuid();
    const audio = stream.getAudioTracks()[0] ?? null;
    const pc = this.host.peerConnection();
    let videoSender: AddedSender | null = null;
    let audioSender: AddedSender | null = null;
    const undo = () => {
      removeSender(pc, videoSender);
      removeSender(pc, audioSender);
      if (pc) this.host.renegotiate();
      gateway.sendVoiceScreen(channelId, 'off', { shareId });
      stopTracks(stream);
      return false;
    };
    try {
      if (pc) {
        videoSender = addScreenVideoSender(pc, video, stream, this.params(video), this.env.simulcast());
        if (audio) audioSender = addScreenAudioSender(pc, audio, stream);
      }
    } catch {
      return undo();
    }
    if (video.readyState !== 'live') return undo();
    gateway.sendVoiceScreen(channelId, 'on', { streamId: stream.id, trackId: audio?.id ?? null, shareId });

    this.host.resumeAudioContext();
    const share: ActiveShare = {
      mode,
      stream,
      shareId,
      video,
      audio,
      videoSender,
      audioSender,
      withSound,
      startedAt: this.env.now(),
      firstFrameMs: undefined,
      adaptation: initialAdaptation(),
      stall: initialStall(),
      phase: 'startup',
      plan: null,
      size: sizeOf(video),
      unwatch: [],
    };
    this.share = share;
    this.activeRids = null;
    this.watchVideo(share, video);
    if (audio) this.watchAudio(share, audio);
    this.store.update({ screenSharing: true, screenShareMode: mode, localScreenStream: stream, localScreenShareSessionId: shareId });
    this.configureVideo();
    this.configureAudio();
    if (pc) this.host.renegotiate();
    return true;
  }

  /** Stops the own share and tells the others. */
  stop(): void {
    const share = this.release();
    if (!share) return;
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) gateway.sendVoiceScreen(channelId, 'off', { shareId: share.shareId });
    if (share.videoSender || share.audioSender) this.host.renegotiate();
  }

  /** Call tear-down: the share ends without any announcement. */
  teardown(): void {
    this.release();
  }

  /** A new peer connection: a live share is announced and sent again; an ended one is dropped. */
  attach(pc: RTCPeerConnection): void {
    const share = this.share;
    if (!share) return;
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (share.video.readyState !== 'live' || !channelId || !gateway) {
      this.release();
      return;
    }
    gateway.sendVoiceScreen(channelId, 'on', { streamId: share.stream.id, trackId: share.audio?.id ?? null, shareId: share.shareId });
    share.videoSender = addScreenVideoSender(pc, share.video, share.stream, this.params(share.video), this.env.simulcast());
    share.audioSender = share.audio && share.audio.readyState === 'live' ? addScreenAudioSender(pc, share.audio, share.stream) : null;
    this.configureVideo();
    this.configureAudio();
  }

  reannounce(): void {
    const share = this.share;
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (!share || !channelId || !gateway) return;
    gateway.sendVoiceScreen(channelId, 'on', { streamId: share.stream.id, trackId: share.audio?.id ?? null, shareId: share.shareId });
  }

  /** The server names the layers it forwards; an empty list means all of them. */
  onLayers(kind: string | undefined, rids: readonly string[] | undefined): void {
    if (kind !== 'screen') return;
    this.activeRids = rids && rids.length > 0 ? new Set(rids) : null;
    this.configureVideo();
  }

  /** The connection came (back) up: the platform may have reset the sender's parameters. */
  onConnected(): void {
    this.configureVideo();
  }

  statsTargets(): ScreenStatsTargets | null {
    const s = this.share;
    if (!s) return null;
    return { videoSender: s.videoSender?.sender ?? null, audioSender: s.audioSender?.sender ?? null, video: s.video, audio: s.audio, startedAt: s.startedAt };
  }

  /** Runs the encoding phase, the uplink adaptation and stall recovery on one statistics sample. */
  onSample(sample: ScreenSample): ScreenSampleResult | null {
    const share = this.share;
    if (!share) return null;
    if (share.firstFrameMs === undefined && (sample.framesEncodedTotal ?? 0) > 0) share.firstFrameMs = sample.now - share.startedAt;

    let reconfigure = false;
    const phase = nextEncodingPhase(share.phase, sample.availableOutgoingBitrate, sample.now, share.startedAt);
    if (phase !== share.phase) {
      share.phase = phase;
      reconfigure = true;
    }
    const size = sizeOf(share.video);
    if (size !== share.size) {
      share.size = size;
      reconfigure = true;
    }
    const step = adaptScreenUplink(share.adaptation, {
      now: sample.now,
      available: sample.availableOutgoingBitrate,
      outbound: sample.bitrate,
      reason: sample.reason,
      encoded: sample.framesEncoded,
      dropped: sample.framesDropped,
      phase: share.phase,
      plan: share.plan,
    });
    share.adaptation = step.state;
    if (step.reconfigure || reconfigure) this.configureVideo();

    const stall = checkScreenStall(share.stall, {
      now: sample.now,
      startedAt: share.startedAt,
      connected: sample.connected,
      signalingStable: sample.signalingStable,
      reason: sample.reason,
      videoLive: share.video.readyState === 'live',
      videoMuted: share.video.muted,
      sourceFrames: sample.sourceFrames,
      videoBytesSent: sample.bytesSentTotal,
      framesEncoded: sample.framesEncodedTotal,
      audioLive: share.audio !== null && share.audio.readyState === 'live' && share.audioSender !== null,
      audioBytesSent: sample.audioBytesSentTotal,
    });
    share.stall = stall.state;
    if (stall.rejoin) this.host.rejoin();
    if (stall.recoverVideo) void this.recover(share, 'video');
    if (stall.recoverAudio) void this.recover(share, 'audio');
    return {
      adaptationLevel: share.adaptation.level,
      firstFrameMs: share.firstFrameMs,
      videoRecoveryAttempts: share.stall.video.attempts,
      audioRecoveryAttempts: share.stall.audio.attempts,
    };
  }

  /** Picks a new display for a "desktop" share and swaps it in on the same senders. */
  async switchSource(): Promise<void> {
    const share = this.share;
    const media = this.env.media();
    if (!share || share.mode !== 'desktop' || this.switching || !media?.getDisplayMedia) return;
    this.switching = true;
    let next: MediaStream;
    try {
      next = await media.getDisplayMedia(displayMediaOptions(this.host.settings(), share.withSound, captureSupport()));
    } catch (error) {
      if (!isCancelledPick(error)) this.env.toast(this.env.t('screenShare.errors.generic'), 'error');
      return;
    } finally {
      this.switching = false;
    }
    if (this.share !== share) {
      stopTracks(next);
      return;
    }
    const hadAudio = share.audio !== null;
    let audio = next.getAudioTracks()[0] ?? null;
    if (share.withSound && hadAudio && !audio && share.audio) {
      const clone = this.env.retainSystemAudioClone(share.audio);
      if (clone) {
        next.addTrack(clone);
        audio = clone;
      }
    }
    if (!hadAudio && audio) {
      next.removeTrack(audio);
      audio.stop();
      audio = null;
    }
    const video = next.getVideoTracks()[0];
    const fail = () => {
      stopTracks(next);
      this.env.toast(this.env.t('screenShare.errors.generic'), 'error');
    };
    if (!video || !this.host.peerConnection() || !share.videoSender || (hadAudio && !share.audioSender)) return fail();

    try {
      await share.videoSender.sender.replaceTrack(video);
      if (hadAudio) await share.audioSender!.sender.replaceTrack(audio);
    } catch {
      await share.videoSender.sender.replaceTrack(share.video).catch(() => undefined);
      if (hadAudio) await share.audioSender?.sender.replaceTrack(share.audio).catch(() => undefined);
      return fail();
    }
    if (this.share !== share) {
      stopTracks(next);
      return;
    }

    const old = share.stream;
    for (const off of share.unwatch.splice(0)) off();
    share.stream = next;
    share.video = video;
    share.audio = hadAudio ? audio : null;
    share.size = sizeOf(video);
    this.watchVideo(share, video);
    if (share.withSound && !audio) this.env.toast(this.env.t('screenShare.audioUnavailable'), 'info');
    else if (share.audio) {
      this.watchAudio(share, share.audio);
      this.configureAudio();
    }
    this.configureVideo();
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) {
      gateway.sendVoiceScreen(channelId, 'on', { streamId: next.id, trackId: hadAudio ? (audio?.id ?? null) : null, shareId: share.shareId });
    }
    stopTracks(old);
    this.store.update({ localScreenStream: next });
  }

  private release(): ActiveShare | null {
    const share = this.share;
    if (!share) return null;
    this.share = null;
    this.activeRids = null;
    for (const off of share.unwatch.splice(0)) off();
    stopTracks(share.stream);
    const pc = this.host.peerConnection();
    removeSender(pc, share.videoSender);
    removeSender(pc, share.audioSender);
    this.store.update({ screenSharing: false, screenShareMode: null, localScreenStream: null, localScreenShareSessionId: null });
    if (share.mode === 'airplay' || share.mode === 'native-airplay') this.onAirPlayStopped();
    return share;
  }

  private params(video: MediaStreamTrack): ScreenSenderParams {
    return screenSenderParams(this.host.settings(), trackSize(video), this.env.isNativeAirPlayTrack(video));
  }

  private configureVideo(): void {
    const share = this.share;
    const added = share?.videoSender;
    if (!share || !added) return;
    this.chain = this.chain.then(async () => {
      if (this.share !== share || share.videoSender !== added || share.video.readyState !== 'live') return;
      try {
        const plan = await configureScreenVideoSender(added.sender, {
          track: share.video,
          params: this.params(share.video),
          activeRids: this.activeRids,
          level: share.adaptation.level,
          budget: share.adaptation.budget,
          phase: share.phase,
        });
        if (plan && this.share === share) share.plan = plan;
      } catch {
        // The sender keeps its previous parameters.
      }
    });
  }

  private configureAudio(): void {
    const share = this.share;
    if (!share?.audioSender || !share.audio) return;
    void configureScreenAudioSender(share.audioSender.sender, share.audio);
  }

  private watchVideo(share: ActiveShare, video: MediaStreamTrack): void {
    share.unwatch.push(
      listen(video, 'ended', () => {
        if (this.share === share && share.video === video) this.stop();
      }),
      this.watchMute(share, video, 'video'),
    );
  }

  private watchAudio(share: ActiveShare, audio: MediaStreamTrack): void {
    share.unwatch.push(
      listen(audio, 'ended', () => {
        if (this.share === share && share.audio === audio) this.audioEnded(share);
      }),
      this.watchMute(share, audio, 'audio'),
    );
  }

  private watchMute(share: ActiveShare, track: MediaStreamTrack, kind: 'video' | 'audio'): () => void {
    let timer: unknown = null;
    const clear = () => {
      if (timer !== null) this.env.clearTimeout(timer);
      timer = null;
    };
    const offMute = listen(track, 'mute', () => {
      clear();
      timer = this.env.setTimeout(() => {
        timer = null;
        if (this.share === share && track.muted) void this.recover(share, kind, true);
      }, MUTED_RECOVERY_MS);
    });
    const offUnmute = listen(track, 'unmute', () => {
      clear();
      if (this.share !== share) return;
      if (kind === 'video') this.configureVideo();
      else this.configureAudio();
    });
    return () => {
      clear();
      offMute();
      offUnmute();
    };
  }

  // The system ended the shared sound: the picture goes on without it.
  private audioEnded(share: ActiveShare): void {
    const audio = share.audio;
    if (!audio) return;
    share.audio = null;
    share.audioSender = null;
    const stream = this.env.makeStream(share.stream.getVideoTracks());
    share.stream = stream;
    this.store.update({ localScreenStream: stream });
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) gateway.sendVoiceScreen(channelId, 'on', { streamId: stream.id, trackId: null, shareId: share.shareId });
    this.env.toast(this.env.t('screenShare.audioStopped'), 'info');
  }

  private async recover(share: ActiveShare, kind: 'video' | 'audio', fromMute = false): Promise<void> {
    if (fromMute) {
      const now = this.env.now();
      const t = share.stall[kind];
      if (t.lastRecoveryAt !== 0 && now - t.lastRecoveryAt < 15_000) return;
      share.stall = { ...share.stall, [kind]: { ...t, attempts: t.attempts + 1, lastRecoveryAt: now } };
    }
    const track = kind === 'video' ? share.video : share.audio;
    const added = kind === 'video' ? share.videoSender : share.audioSender;
    if (!track || !added) return;
    try {
      await track.applyConstraints(kind === 'video' ? screenVideoConstraints(this.host.settings()) : screenAudioConstraints());
    } catch {
      // The track keeps its constraints; putting it on the sender again may still unstick it.
    }
    if (this.share !== share) return;
    try {
      await added.sender.replaceTrack(track);
    } catch {
      return;
    }
    if (kind === 'video') this.configureVideo();
    else this.configureAudio();
  }
}

function listen(target: EventTarget, type: string, handler: () => void): () => void {
  target.addEventListener(type, handler);
  return () => target.removeEventListener(type, handler);
}

function trackSize(track: MediaStreamTrack): { width?: number; height?: number } {
  const s = typeof track.getSettings === 'function' ? track.getSettings() : {};
  const out: { width?: number; height?: number } = {};
  if (typeof s.width === 'number') out.width = s.width;
  if (typeof s.height === 'number') out.height = s.height;
  return out;
}

function sizeOf(track: MediaStreamTrack): string {
  const s = trackSize(track);
  return `${s.width ?? 0}x${s.height ?? 0}`;
}
