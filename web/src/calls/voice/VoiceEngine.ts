// The member's call: joining and leaving over the voice socket, the one peer connection to the
// media server, who is in the call and what they are doing, and bringing the call back after
// network trouble. Framework-free; useVoiceEngine binds it to the shell.

import type { GatewayClient } from '../../realtime/GatewayClient';
import { chooseVoiceRecovery } from '../../realtime/voiceRecovery';
import { isObject } from '../../core/records/fields';
import { clampVolume, readUserVolumes, writeUserVolumes } from '../audio/settings';
import { denialJoinError, denialReasonText } from './denial';
import { IceServerCache, transportLabelOf } from './iceServers';
import { mediaLineMap, resolveOwner, type MediaLineEntry } from './ownership';
import { FINAL_STATUSES, isNewerRecordingState, parseRecordingState } from './recording';
import { SignallingSession, browserTimers, type PeerLike, type TimerApi } from './signalling';
import type { ModerationAction, TransportLabel, VoiceDiagnostics, VoiceEngineApi, VoiceParticipant, VoiceReaction, VoiceSettings } from './types';
import { computeDiagnostics } from '../quality/diagnostics';
import { emptyLinkStats, type LinkStats } from '../quality/linkStats';
import { QualityMonitor } from '../quality/QualityMonitor';
import { browserShareEnvironment } from '../share/environment';
import type { ShareEnvironment } from '../share/host';
import { VideoCall } from '../share/VideoCall';

export const SERVER_PEER = 'server';
export const REACTION_LIMIT = 24;
export const REACTION_LIFETIME_MS = 4000;
export const RESYNC_INTERVAL_MS = 15_000;
export const RECORDING_POLL_MS = 5000;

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

export interface VoiceEngineDeps {
  gateway: VoiceGateway | null;
  userId: string;
  settings: () => VoiceSettings;
  t: (key: string, values?: Record<string, unknown>) => string;
  exists: (key: string) => boolean;
  toast: (text: string, kind: 'error' | 'info') => void;
  createAudio: (hooks: AudioHooks) => CallAudioPort;
  createPeer?: PeerFactory;
  loadIceServers?: () => Promise<{ iceServers: RTCIceServer[]; ttl?: unknown }>;
  fetchRecording?: (id: string) => Promise<{ gone: boolean; status: string }>;
  microphoneErrorText: (error: unknown) => Promise<string>;
  /** Camera failures explained (media permissions included); a plain text where none is given. */
  cameraErrorText?: (error: unknown) => Promise<string>;
  /** The page's media and full-screen services for camera and screen share (fakes in tests). */
  shareEnvironment?: () => ShareEnvironment;
  isAppActive?: () => boolean;
  isMobileDevice?: () => boolean;
  newSessionId?: () => string;
  timers?: TimerApi;
}

export type VoiceState = Omit<VoiceEngineApi, 'join' | 'leave' | 'toggleMute' | 'toggleDeafen' | 'setUserVolume' | 'sendReaction' | 'toggleHand'
  | 'moderateParticipant' | 'startRecording' | 'respondRecordingConsent' | 'pauseRecording' | 'resumeRecording' | 'stopRecording'>;

const EMPTY: ReadonlySet<string> = new Set();

export function makeVoiceSessionId(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    // Falls through to the time-based id.
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

export function isMobileDevice(): boolean {
  try {
    const standalone = window.matchMedia('(display-mode: standalone)').matches;
    const touch = navigator.maxTouchPoints > 0 && window.matchMedia('(max-width: 900px), (orientation: portrait) and (max-width: 1180px)').matches;
    return standalone || touch || /Android|iPhone|iPad|iPod/i.test(navigator.userAgent);
  } catch {
    return false;
  }
}

function participantsOf(raw: unknown): VoiceParticipant[] {
  if (!Array.isArray(raw)) return [];
  const out: VoiceParticipant[] = [];
  for (const p of raw) {
    if (!isObject(p) || typeof p.userId !== 'string' || !p.userId) continue;
    const entry: VoiceParticipant = { userId: p.userId, username: typeof p.username === 'string' ? p.username : '' };
    if (p.forceMuted === true) entry.forceMuted = true;
    if (p.handRaised === true) entry.handRaised = true;
    out.push(entry);
  }
  return out;
}

interface ParkedTrack {
  track: MediaStreamTrack;
  stream: MediaStream | undefined;
  transceiver: RTCRtpTransceiver | null;
}

export class VoiceEngine {
  private state: VoiceState = VoiceEngine.idleState();
  private readonly listeners = new Set<() => void>();
  private readonly timers: TimerApi;
  private readonly iceCache: IceServerCache;
  private iceServers: RTCIceServer[] = [];

  private inCall = false;
  private sessionId: string | null = null;
  private forceRejoin = false;
  private ownHand = false;
  private ownForceMuted = false;
  private audio: CallAudioPort | null = null;
  private pc: RTCPeerConnection | null = null;
  private session: SignallingSession | null = null;
  private audioSender: RTCRtpSender | null = null;
  private mediaLines = new Map<string, MediaLineEntry>();
  private parked = new Map<string, ParkedTrack>();
  private userVolumes: Record<string, number> = readUserVolumes();
  private reactionSeq = 0;
  private readonly reactionTimers = new Set<unknown>();
  private resyncTimer: unknown = null;
  private recordingPoll: unknown = null;
  private gatewayStatus = 'connecting';
  private joinToken = 0;
  private readonly unsubscribe: Array<() => void> = [];
  private disposed = false;
  /** Camera, screen share and the others' video (the video half of the call). */
  readonly video: VideoCall;
  private readonly quality: QualityMonitor;
  private link: LinkStats = emptyLinkStats();

  constructor(private readonly deps: VoiceEngineDeps) {
    this.timers = deps.timers ?? browserTimers;
    this.iceCache = new IceServerCache(deps.loadIceServers ?? (() => Promise.reject(new Error('no relay credentials'))));
    this.video = this.createVideo();
    this.quality = this.createQuality();
    this.state = { ...this.state, ...this.video.snapshot(), userVolumes: { ...this.userVolumes } };
    this.unsubscribe.push(this.video.subscribe(() => this.set({ ...this.video.snapshot() })));
    this.bindGateway();
  }

  static idleState(): VoiceState {
    return {
      channelId: null, participants: [], joined: false, joining: false, joinError: '', muted: false, deafened: false, hasMic: false,
      speakingUserIds: EMPTY, mutedUserIds: EMPTY, deafenedUserIds: EMPTY, forceMutedUserIds: EMPTY, handRaisedUserIds: EMPTY,
      userVolumes: {}, reactions: [], diagnostics: { iceConnectionState: 'new', connectionState: 'new', transport: 'unknown' }, voiceMode: 'sfu', recording: null,
    };
  }

  // --- observation ----------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getState = (): VoiceState => this.state;

  get voiceSessionId(): string | null {
    return this.sessionId;
  }

  get peerConnection(): RTCPeerConnection | null {
    return this.pc;
  }

  private set(change: Partial<VoiceState>): void {
    this.state = { ...this.state, ...change };
    this.state.diagnostics = this.diagnosticsOf(this.state);
    for (const listener of this.listeners) listener();
  }

  private setFlag(name: 'mutedUserIds' | 'deafenedUserIds' | 'forceMutedUserIds' | 'handRaisedUserIds' | 'speakingUserIds', userId: string, on: boolean): void {
    const now = this.state[name];
    if (now.has(userId) === on) return;
    const next = new Set(now);
    if (on) next.add(userId);
    else next.delete(userId);
    this.set({ [name]: next });
  }

  private diag(change: Partial<{ iceConnectionState: string; connectionState: string; transport: TransportLabel }>): void {
    this.set({ diagnostics: { ...this.state.diagnostics, ...change } });
  }

  // --- joining and leaving --------------------------------------------------------------------

  join = async (channelId: string, listenOnly = false): Promise<void> => {
    const { gateway, t } = this.deps;
    if (!gateway) {
      this.set({ joinError: t('voiceErr.joinFail') });
      this.deps.toast(t('voiceErr.joinFail'), 'error');
      return;
    }
    if (this.inCall || this.state.joining) {
      if (this.state.channelId === channelId) return;
      this.teardown(true);
    }
    const token = ++this.joinToken;
    const mobile = this.deps.isMobileDevice?.() ?? false;
    this.set({ joinError: '', joining: true, channelId });
    const audio = this.deps.createAudio({
      mobile,
      volumeOf: (userId) => this.userVolumes[userId] ?? 100,
      onOutgoingTrackChange: (track) => void this.audioSender?.replaceTrack(track).catch(() => undefined),
      onSpeaking: (ids) => this.set({ speakingUserIds: ids }),
      onMicHealth: (healthy, error) => {
        if (healthy) this.set({ hasMic: true, joinError: '' });
        else void this.deps.microphoneErrorText(error).then((text) => this.set({ hasMic: false, joinError: text }));
      },
    });
    this.audio = audio;
    audio.open();
    const startMuted = listenOnly || this.state.muted || this.state.deafened;
    if (!startMuted) {
      try {
        await audio.captureMic();
      } catch (error) {
        const text = await this.deps.microphoneErrorText(error);
        if (token !== this.joinToken) return;
        audio.close();
        this.audio = null;
        this.set({ joinError: text, hasMic: false, joining: false, channelId: null });
        this.deps.toast(text, 'error');
        return;
      }
    }
    if (token !== this.joinToken) {
      audio.close();
      return;
    }
    try {
      this.iceServers = await this.iceCache.get();
    } catch {
      this.iceServers = [];
    }
    if (token !== this.joinToken) {
      audio.close();
      return;
    }
    this.diag({ transport: transportLabelOf(this.iceServers) });
    this.sessionId = this.deps.newSessionId?.() ?? makeVoiceSessionId();
    this.inCall = true;
    gateway.voiceJoin(channelId, this.sessionId, false);
    this.set({ joined: true });
    this.quality.start();
    if (startMuted) {
      this.set({ muted: true });
      audio.setMuted(true);
      gateway.sendVoiceMute(channelId, 'on');
    } else audio.setMuted(false);
    if (this.state.deafened) audio.setDeafened(true);
    this.set({ hasMic: true });
    audio.startDetection();
    this.set({ joining: false });
    this.scheduleResync();
  };

  leave = (): void => {
    if (!this.inCall && !this.state.joining) return;
    this.set({ joinError: '' });
    this.teardown(true);
  };

  /** Ends the call; `sendLeave` tells the service (not after a refusal or a disconnect). */
  teardown(sendLeave: boolean): void {
    this.joinToken++;
    const channelId = this.state.channelId;
    this.quality.stop();
    this.audio?.stopDetection();
    this.closePeer();
    this.video.teardown();
    this.audio?.removeAllRemote();
    this.audio?.close();
    this.audio = null;
    for (const timer of this.reactionTimers) this.timers.clear(timer);
    this.reactionTimers.clear();
    this.clearTimer('resyncTimer');
    this.clearTimer('recordingPoll');
    const gateway = this.deps.gateway;
    if (gateway && channelId) {
      const sessionId = this.sessionId;
      gateway.forgetVoiceSession(channelId);
      if (sendLeave && sessionId) gateway.voiceLeave(channelId, sessionId);
    }
    this.sessionId = null;
    this.inCall = false;
    this.forceRejoin = false;
    this.ownHand = false;
    this.ownForceMuted = false;
    this.set({
      channelId: null, joined: false, joining: false, participants: [], recording: null, muted: false, deafened: false,
      speakingUserIds: EMPTY, mutedUserIds: EMPTY, deafenedUserIds: EMPTY, forceMutedUserIds: EMPTY, handRaisedUserIds: EMPTY, reactions: [],
      diagnostics: { iceConnectionState: 'new', connectionState: 'new', transport: 'unknown' },
    });
  }

  /** Sends `voice_leave` without tearing down: the page is going away for good. */
  leaveOnPageHide(): void {
    const channelId = this.state.channelId;
    if (this.inCall && channelId && this.sessionId) this.deps.gateway?.voiceLeave(channelId, this.sessionId);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.inCall || this.state.joining) this.teardown(true);
    for (const off of this.unsubscribe.splice(0)) off();
    this.listeners.clear();
  }

  /** Joins again with the same voice session id; the service answers with a new participant list. */
  rejoin = (): void => {
    const { gateway } = this.deps;
    const channelId = this.state.channelId;
    if (!gateway || !this.inCall || !channelId || !this.sessionId) return;
    if (!gateway.isReady()) {
      this.forceRejoin = true;
      return;
    }
    this.closePeer();
    this.audio?.removeAllRemote();
    this.video.clearRemote();
    this.set({ speakingUserIds: EMPTY, mutedUserIds: EMPTY, deafenedUserIds: EMPTY });
    this.forceRejoin = false;
    gateway.voiceJoin(channelId, this.sessionId, true);
  };

  // --- own audio ------------------------------------------------------------------------------

  toggleMute = async (): Promise<void> => {
    const { gateway, t } = this.deps;
    const next = !this.state.muted;
    if (!next && this.ownForceMuted) {
      this.deps.toast(t('voiceModeration.mutedByModeratorHint'), 'info');
      return;
    }
    if (!this.inCall) {
      this.set({ muted: next });
      return;
    }
    if (!next && this.audio && !this.audio.hasMicTrack()) {
      try {
        await this.audio.captureMic();
        this.attachOutgoing(true);
      } catch (error) {
        this.deps.toast(await this.deps.microphoneErrorText(error), 'error');
        return;
      }
    }
    this.set({ muted: next, ...(next ? {} : { joinError: '' }) });
    this.audio?.setMuted(next);
    if (this.state.channelId) gateway?.sendVoiceMute(this.state.channelId, next ? 'on' : 'off');
  };

  toggleDeafen = (): void => {
    const next = !this.state.deafened;
    this.set({ deafened: next });
    this.audio?.setDeafened(next);
    if (!this.inCall || !this.state.channelId) return;
    if (next && !this.state.muted) void this.toggleMute();
    this.deps.gateway?.sendVoiceDeafen(this.state.channelId, next ? 'on' : 'off');
  };

  setUserVolume = (userId: string, percent: number): void => {
    this.userVolumes = { ...this.userVolumes, [userId]: clampVolume(percent) };
    writeUserVolumes(this.userVolumes);
    this.set({ userVolumes: this.userVolumes });
    this.audio?.applyRemoteGains();
  };

  /** Settings changed (push-to-talk, microphone volume). */
  settingsChanged(): void {
    this.audio?.applySettings();
  }

  // --- reactions, hands, moderation, recording ------------------------------------------------

  sendReaction = (emoji: string): void => {
    if (!this.inCall || !emoji || !this.state.channelId) return;
    this.addReaction(this.deps.userId, emoji);
    this.deps.gateway?.sendVoiceReaction(this.state.channelId, emoji);
  };

  toggleHand = (): void => {
    if (!this.inCall || !this.state.channelId) return;
    this.ownHand = !this.ownHand;
    this.setFlag('handRaisedUserIds', this.deps.userId, this.ownHand);
    this.deps.gateway?.sendVoiceHand(this.state.channelId, this.ownHand ? 'on' : 'off');
  };

  moderateParticipant = (userId: string, action: ModerationAction): void => {
    if (!this.state.channelId || userId === this.deps.userId) return;
    this.deps.gateway?.sendVoiceModerate(this.state.channelId, userId, action);
  };

  startRecording = (): void => {
    if (!this.state.channelId) return;
    const own = this.state.localScreenShareSessionId;
    const remote = this.state.remoteScreenShareSessionIds ? [...this.state.remoteScreenShareSessionIds.values()][0] : undefined;
    this.deps.gateway?.startVoiceRecording(this.state.channelId, own || remote || '');
  };

  respondRecordingConsent = (accepted: boolean): void => {
    const rec = this.state.recording;
    if (!rec || !this.state.channelId) return;
    this.deps.gateway?.respondVoiceRecordingConsent(this.state.channelId, rec.recordingId, accepted);
  };

  private controlRecording(action: 'pause' | 'resume' | 'stop'): void {
    const rec = this.state.recording;
    if (!rec || !this.state.channelId) return;
    this.deps.gateway?.controlVoiceRecording(this.state.channelId, rec.recordingId, action);
  }

  pauseRecording = (): void => this.controlRecording('pause');
  resumeRecording = (): void => this.controlRecording('resume');
  stopRecording = (): void => this.controlRecording('stop');

  private addReaction(userId: string, emoji: string): void {
    const reaction: VoiceReaction = { id: ++this.reactionSeq, userId, emoji };
    this.set({ reactions: [...this.state.reactions, reaction].slice(-REACTION_LIMIT) });
    const timer = this.timers.set(() => {
      this.reactionTimers.delete(timer);
      this.set({ reactions: this.state.reactions.filter((r) => r.id !== reaction.id) });
    }, REACTION_LIFETIME_MS);
    this.reactionTimers.add(timer);
  }

  // --- server events --------------------------------------------------------------------------

  private bindGateway(): void {
    const gateway = this.deps.gateway;
    if (!gateway) return;
    const on = (type: string, handler: (event: Record<string, unknown>) => void, session = false) => {
      this.unsubscribe.push(gateway.onEvent(type, (event) => {
        const e = event as Record<string, unknown>;
        if (e.channelId !== this.state.channelId || this.state.channelId === null) return;
        if (session && (!this.inCall || (e.voiceSessionId !== undefined && e.voiceSessionId !== null && e.voiceSessionId !== '' && e.voiceSessionId !== this.sessionId))) return;
        handler(e);
      }));
    };
    on('voice_participants', (e) => this.onParticipants(e.participants, true), true);
    on('voice_resynced', (e) => this.onParticipants(e.participants, false), true);
    on('voice_joined', (e) => this.onJoined(e));
    on('voice_left', (e) => this.onLeft(String(e.userId ?? '')));
    on('voice_join_denied', (e) => this.onDenied(e), true);
    on('voice_rejoin_required', () => this.rejoin(), true);
    this.unsubscribe.push(gateway.onEvent('voice_server_restarting', () => {
      if (this.inCall) this.forceRejoin = true;
    }));
    on('voice_offer', (e) => {
      if (e.fromUserId === SERVER_PEER && this.inCall && typeof e.sdp === 'string') void this.session?.remoteOffer(e.sdp);
    });
    on('voice_answer', (e) => {
      if (e.fromUserId === SERVER_PEER && typeof e.sdp === 'string') void this.session?.remoteAnswer(e.sdp);
    });
    on('voice_ice', (e) => {
      if (e.fromUserId === SERVER_PEER && e.candidate) this.session?.remoteIce(e.candidate);
    });
    on('voice_tracks', (e) => {
      const lines = mediaLineMap(e.tracks);
      void this.session?.enqueue(() => {
        this.mediaLines = lines;
        this.routeParked();
      });
    });
    on('voice_screen', (e) => {
      const userId = String(e.userId ?? '');
      const state = typeof e.state === 'string' ? e.state : undefined;
      this.video.onRemoteScreen(userId, state, typeof e.shareId === 'string' ? e.shareId : undefined, typeof e.streamId === 'string' ? e.streamId : undefined);
      if (state === 'on') return;
      this.audio?.removeScreenAudio(userId);
      for (const [id, p] of this.parked) if (p.stream?.id === `${userId}:screen` || p.stream?.id === `${userId}:screenaudio`) this.parked.delete(id);
    });
    on('voice_screen_layers', (e) => this.video.onScreenLayers(typeof e.kind === 'string' ? e.kind : undefined, Array.isArray(e.rids) ? e.rids.filter((r): r is string => typeof r === 'string') : undefined));
    on('voice_mute', (e) => this.setFlag('mutedUserIds', String(e.userId ?? ''), e.state === 'on'));
    on('voice_deafen', (e) => this.setFlag('deafenedUserIds', String(e.userId ?? ''), e.state === 'on'));
    on('voice_force_mute', (e) => this.onForceMute(e));
    on('voice_hand', (e) => {
      const userId = String(e.userId ?? '');
      const on = e.state === 'on';
      if (userId === this.deps.userId) this.ownHand = on;
      this.setFlag('handRaisedUserIds', userId, on);
      this.set({ participants: this.state.participants.map((p) => (p.userId === userId ? { ...p, handRaised: on } : p)) });
    });
    on('voice_reaction', (e) => {
      if (typeof e.emoji === 'string' && e.emoji) this.addReaction(String(e.userId ?? ''), e.emoji);
    });
    on('voice_disconnected', (e) => {
      if (e.userId !== this.deps.userId) return;
      this.teardown(false);
      this.deps.toast(this.deps.t('voiceModeration.youWereDisconnected'), 'info');
    });
    on('voice_moderation_denied', (e) => {
      this.deps.toast(this.deps.t(e.reason === 'not_in_channel' ? 'voiceModeration.targetLeft' : 'voiceModeration.forbidden'), 'error');
    });
    on('voice_recording_state', (e) => this.onRecordingState(e));
    on('voice_recording_error', (e) => {
      this.deps.toast(this.deps.t(e.code === 'recording_forbidden' ? 'voiceRecording.forbidden' : 'voiceRecording.unavailable'), 'error');
    });
    this.unsubscribe.push(gateway.onReconnect(({ downtimeMs }) => this.onGatewayReconnect(downtimeMs)));
    this.unsubscribe.push(gateway.onStatus((status) => {
      this.gatewayStatus = status;
    }));
  }

  private onParticipants(raw: unknown, fresh: boolean): void {
    const participants = participantsOf(raw);
    const listed = new Set(participants.map((p) => p.userId));
    if (fresh) {
      this.ownHand = false;
      this.ownForceMuted = false;
    } else {
      for (const userId of new Set([...this.state.mutedUserIds, ...this.state.deafenedUserIds, ...this.state.handRaisedUserIds, ...this.state.speakingUserIds])) {
        if (!listed.has(userId) && userId !== this.deps.userId) this.dropUser(userId);
      }
    }
    const force = new Set(participants.filter((p) => p.forceMuted && p.userId !== this.deps.userId).map((p) => p.userId));
    const hands = new Set(participants.filter((p) => p.handRaised && p.userId !== this.deps.userId).map((p) => p.userId));
    if (this.ownForceMuted) force.add(this.deps.userId);
    if (this.ownHand) hands.add(this.deps.userId);
    this.set({ joining: false, joinError: '', participants, forceMutedUserIds: force, handRaisedUserIds: hands });
    if (fresh) this.buildPeer();
    else this.video.keepUsers(listed);
    const { gateway } = this.deps;
    const channelId = this.state.channelId;
    if (!gateway || !channelId) return;
    this.video.reannounce();
    if (fresh) {
      if (this.state.muted) gateway.sendVoiceMute(channelId, 'on');
      if (this.state.deafened) gateway.sendVoiceDeafen(channelId, 'on');
    } else {
      gateway.sendVoiceMute(channelId, this.state.muted ? 'on' : 'off');
      gateway.sendVoiceDeafen(channelId, this.state.deafened ? 'on' : 'off');
    }
  }

  private onJoined(e: Record<string, unknown>): void {
    const userId = String(e.userId ?? '');
    if (!userId) return;
    if (!this.state.participants.some((p) => p.userId === userId)) {
      this.set({ participants: [...this.state.participants, { userId, username: String(e.username ?? '') }] });
    }
    this.setFlag('handRaisedUserIds', userId, false);
    const channelId = this.state.channelId;
    if (!this.inCall || !channelId) return;
    this.video.reannounce();
    if (this.state.muted) this.deps.gateway?.sendVoiceMute(channelId, 'on');
    if (this.state.deafened) this.deps.gateway?.sendVoiceDeafen(channelId, 'on');
  }

  private onLeft(userId: string): void {
    if (!userId) return;
    this.set({ participants: this.state.participants.filter((p) => p.userId !== userId) });
    this.dropUser(userId);
  }

  private dropUser(userId: string): void {
    this.audio?.removeRemote(userId);
    for (const name of ['mutedUserIds', 'deafenedUserIds', 'handRaisedUserIds', 'speakingUserIds'] as const) this.setFlag(name, userId, false);
    this.video.dropUser(userId);
  }

  private onDenied(e: Record<string, unknown>): void {
    const text = denialReasonText(e.reason, { t: (k) => this.deps.t(k), exists: this.deps.exists });
    this.teardown(false);
    this.set({ joinError: denialJoinError(text, e.currentCount, e.maxParticipants) });
    this.deps.toast(text, 'error');
  }

  private onForceMute(e: Record<string, unknown>): void {
    const userId = String(e.userId ?? '');
    const on = e.state === 'on';
    this.setFlag('forceMutedUserIds', userId, on);
    this.set({ participants: this.state.participants.map((p) => (p.userId === userId ? { ...p, forceMuted: on } : p)) });
    if (userId !== this.deps.userId) return;
    this.ownForceMuted = on;
    const { t, toast } = this.deps;
    if (on) {
      if (!this.state.muted) {
        this.set({ muted: true });
        this.audio?.setMuted(true);
      }
      toast(t(e.reason === 'no_permission' ? 'voiceModeration.cannotSpeak' : 'voiceModeration.youWereMuted'), 'info');
    } else toast(t('voiceModeration.youWereUnmuted'), 'info');
  }

  private onRecordingState(e: Record<string, unknown>): void {
    const next = parseRecordingState(e);
    if (!next || !isNewerRecordingState(this.state.recording, next)) return;
    const { t, toast } = this.deps;
    if (next.status === 'cancelled') toast(t('voiceRecording.cancelled'), 'info');
    else if (next.status === 'processing') toast(t('voiceRecording.processing'), 'info');
    else if (next.status === 'failed') toast(t('voiceRecording.failed'), 'error');
    this.set({ recording: FINAL_STATUSES.has(next.status) ? null : next });
    this.clearTimer('recordingPoll');
    if (next.status === 'processing' && this.deps.fetchRecording) this.pollRecording(next.recordingId);
  }

  private pollRecording(recordingId: string): void {
    this.recordingPoll = this.timers.set(() => {
      this.recordingPoll = null;
      const still = () => this.state.joined && this.state.recording?.recordingId === recordingId && this.state.recording.status === 'processing';
      if (!still()) return;
      this.deps.fetchRecording!(recordingId).then((answer) => {
        if (!still()) return;
        if (answer.gone || FINAL_STATUSES.has(answer.status)) this.set({ recording: null });
        else this.pollRecording(recordingId);
      }, () => {
        if (still()) this.pollRecording(recordingId);
      });
    }, RECORDING_POLL_MS);
  }

  // --- the peer connection --------------------------------------------------------------------

  private closePeer(): void {
    this.session?.close();
    this.session = null;
    if (this.pc) {
      try {
        this.pc.close();
      } catch {
        // Already closed.
      }
    }
    this.pc = null;
    this.audioSender = null;
    this.mediaLines = new Map();
    this.parked.clear();
    this.diag({ iceConnectionState: 'new', connectionState: 'new' });
  }

  private buildPeer(): void {
    const { gateway } = this.deps;
    const channelId = this.state.channelId;
    if (!gateway || !channelId) return;
    this.closePeer();
    const create = this.deps.createPeer ?? ((config: RTCConfiguration) => new RTCPeerConnection(config));
    let pc: RTCPeerConnection;
    try {
      pc = create({ iceServers: this.iceServers, iceCandidatePoolSize: 2 });
    } catch {
      return;
    }
    this.pc = pc;
    const session = new SignallingSession(pc as unknown as PeerLike, {
      sendOffer: (sdp) => void gateway.sendVoiceOffer(channelId, SERVER_PEER, sdp),
      sendAnswer: (sdp) => void gateway.sendVoiceAnswer(channelId, SERVER_PEER, sdp),
      rejoin: () => this.rejoin(),
      clearMediaLines: () => {
        this.mediaLines = new Map();
      },
    }, this.timers);
    this.session = session;
    pc.addEventListener('iceconnectionstatechange', () => {
      if (this.pc === pc) this.diag({ iceConnectionState: pc.iceConnectionState });
    });
    pc.addEventListener('connectionstatechange', () => {
      if (this.pc !== pc) return;
      this.diag({ connectionState: pc.connectionState });
      this.video.onConnectionState(pc.connectionState);
    });
    pc.addEventListener('icecandidate', (event) => {
      const candidate = (event as RTCPeerConnectionIceEvent).candidate;
      if (this.pc === pc && candidate) gateway.sendVoiceIce(channelId, SERVER_PEER, candidate.toJSON());
    });
    pc.addEventListener('track', (event) => {
      if (this.pc === pc) this.onTrack(event as RTCTrackEvent);
    });
    this.attachOutgoing(false);
    this.video.attach(pc);
    void session.start();
  }

  /** Puts the microphone's track on the connection; `renegotiate` when it was not there before. */
  private attachOutgoing(renegotiate: boolean): void {
    const pc = this.pc;
    const out = this.audio?.outgoing();
    if (!pc || !out) return;
    if (this.audioSender) {
      void this.audioSender.replaceTrack(out.track).catch(() => undefined);
      return;
    }
    try {
      const sender = pc.addTrack(out.track, out.stream);
      this.audioSender = sender;
      const params = sender.getParameters();
      if (params.encodings && params.encodings.length > 0) {
        for (const encoding of params.encodings) encoding.priority = 'high';
        void sender.setParameters(params).catch(() => undefined);
      }
    } catch {
      return;
    }
    if (renegotiate) void this.session?.negotiate();
  }

  private onTrack(event: RTCTrackEvent): void {
    const stream = event.streams[0];
    const transceiver = event.transceiver ?? null;
    const owner = resolveOwner({ track: event.track, streamId: stream?.id, mid: transceiver?.mid ?? null }, this.mediaLines);
    if (!owner) {
      this.parked.set(event.track.id, { track: event.track, stream, transceiver });
      return;
    }
    this.route(owner.userId, owner.kind, event.track, stream);
  }

  private routeParked(): void {
    for (const [id, p] of [...this.parked]) {
      const owner = resolveOwner({ track: p.track, streamId: p.stream?.id, mid: p.transceiver?.mid ?? null }, this.mediaLines);
      if (!owner) continue;
      this.parked.delete(id);
      this.route(owner.userId, owner.kind, p.track, p.stream);
    }
  }

  private route(userId: string, kind: 'voice' | 'screenaudio' | 'screen' | 'camera', track: MediaStreamTrack, stream: MediaStream | undefined): void {
    if (userId === this.deps.userId) return;
    const media = stream ?? new MediaStream([track]);
    if (kind === 'voice' || kind === 'screenaudio') {
      this.audio?.playRemote(userId, media, kind);
      return;
    }
    this.video.addRemoteVideo(userId, kind, track, stream);
  }

  // --- video and call quality -----------------------------------------------------------------

  private createVideo(): VideoCall {
    const deps = this.deps;
    return new VideoCall({
      channelId: () => (this.inCall ? this.state.channelId : null),
      gateway: () => deps.gateway,
      peerConnection: () => this.pc,
      renegotiate: () => void this.session?.negotiate(),
      rejoin: () => this.rejoin(),
      resumeAudioContext: () => this.audio?.resumePlayback(),
      settings: () => deps.settings(),
      cameraErrorMessage: (error) => deps.cameraErrorText?.(error) ?? deps.t('mediaPerm.cameraGeneric'),
    }, (deps.shareEnvironment ?? browserShareEnvironment)());
  }

  private createQuality(): QualityMonitor {
    // An interval on the engine's own timers, so tests with fake timers drive the sampling too.
    const every = (fn: () => void, ms: number) => {
      const handle = { timer: null as unknown };
      const tick = () => {
        handle.timer = this.timers.set(tick, ms);
        fn();
      };
      handle.timer = this.timers.set(tick, ms);
      return handle;
    };
    return new QualityMonitor({
      channelId: () => (this.inCall ? this.state.channelId : null),
      peerConnection: () => this.pc,
      mediaLineKinds: () => new Map([...this.mediaLines].map(([mid, entry]) => [mid, entry.kind])),
      video: () => this.video,
      publish: (link) => {
        this.link = link;
        this.set({});
      },
      sendReport: (channelId, link) => void this.deps.gateway?.sendVoiceQualityReport(channelId, link),
    }, { now: () => Date.now(), setInterval: every, clearInterval: (h) => this.timers.clear((h as { timer: unknown }).timer) });
  }

  private diagnosticsOf(state: VoiceState): VoiceDiagnostics {
    const raw = state.diagnostics;
    const ice = String(raw.iceConnectionState ?? 'new');
    const connection = String(raw.connectionState ?? 'new');
    const computed = computeDiagnostics({
      hasGateway: this.deps.gateway !== null,
      joined: state.joined,
      joining: state.joining,
      hasMic: state.hasMic,
      muted: state.muted,
      micCaptured: this.audio?.hasMicTrack() ?? false,
      transport: raw.transport,
      peerStates: this.pc ? new Map([[SERVER_PEER, { ice, connection }]]) : new Map(),
      names: new Map(state.participants.map((p) => [p.userId, p.username])),
      otherParticipants: state.participants.filter((p) => p.userId !== this.deps.userId).length,
      link: this.link,
      t: (key) => this.deps.t(key),
    });
    return { ...computed, iceConnectionState: ice, connectionState: connection };
  }

  // --- recovery -------------------------------------------------------------------------------

  private onGatewayReconnect(downtimeMs: number): void {
    if (!this.inCall) return;
    const choice = chooseVoiceRecovery({
      forceRejoin: this.forceRejoin,
      peerConnected: this.pc?.connectionState === 'connected',
      appActive: this.deps.isAppActive?.() ?? true,
      hasSession: this.sessionId !== null,
      downtimeMs,
    });
    if (choice === 'resync') this.resync();
    else if (choice === 'rejoin') this.rejoin();
    else {
      const text = this.deps.t('voiceErr.recoveryExpired');
      this.teardown(false);
      this.set({ joinError: text });
      this.deps.toast(text, 'error');
    }
  }

  resync(): void {
    const channelId = this.state.channelId;
    if (this.inCall && channelId && this.sessionId) this.deps.gateway?.voiceResync(channelId, this.sessionId);
  }

  /** The periodic resync, also run when the page comes back into view. */
  resyncIfConnected = (): void => {
    if (this.gatewayStatus === 'connected' && this.inCall && this.sessionId && this.pc?.connectionState === 'connected') this.resync();
  };

  private scheduleResync(): void {
    this.clearTimer('resyncTimer');
    this.resyncTimer = this.timers.set(() => {
      this.resyncTimer = null;
      if (!this.inCall) return;
      this.resyncIfConnected();
      this.scheduleResync();
    }, RESYNC_INTERVAL_MS);
  }

  private clearTimer(name: 'resyncTimer' | 'recordingPoll'): void {
    if (this[name] !== null) this.timers.clear(this[name]);
    this[name] = null;
  }
}
