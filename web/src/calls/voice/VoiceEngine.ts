// The member's call from start to end: joining and leaving over the voice socket, bringing the
// call back after network trouble, and binding the service's events to the parts that know what
// they mean: the peer connection and its track routing (peer.ts), who is in the call (roster.ts)
// and what moderators do (moderation.ts). Framework-free; useVoiceEngine binds it to the shell.

import { chooseVoiceRecovery } from '../../realtime/voiceRecovery';
import { clampVolume, readUserVolumes, writeUserVolumes } from '../audio/settings';
import { denialJoinError, denialReasonText } from './denial';
import { IceServerCache, transportLabelOf } from './iceServers';
import { disconnectedByModerator, forceMute, mayModerate, mayUnmute, moderationDeniedText } from './moderation';
import { SERVER_PEER, VoicePeer } from './peer';
import type { AudioHooks, CallAudioPort, PeerFactory, VoiceGateway } from './ports';
import { FINAL_STATUSES, isNewerRecordingState, parseRecordingState } from './recording';
import { handChanged, memberFlag, memberJoined, memberLeft, participantList, withFlag, type OwnFlags, type RosterOutcome } from './roster';
import { browserTimers, type TimerApi } from './signalling';
import type { ModerationAction, TransportLabel, VoiceDiagnostics, VoiceEngineApi, VoiceReaction, VoiceSettings } from './types';
import { computeDiagnostics } from '../quality/diagnostics';
import { emptyLinkStats, type LinkStats } from '../quality/linkStats';
import { QualityMonitor } from '../quality/QualityMonitor';
import { browserShareEnvironment } from '../share/environment';
import type { ShareEnvironment } from '../share/host';
import { VideoCall } from '../share/VideoCall';

export { SERVER_PEER } from './peer';
export type { AudioHooks, CallAudioPort, PeerFactory, VoiceGateway } from './ports';
export const REACTION_LIMIT = 24;
export const REACTION_LIFETIME_MS = 4000;
export const RESYNC_INTERVAL_MS = 15_000;
export const RECORDING_POLL_MS = 5000;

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

export class VoiceEngine {
  private state: VoiceState = VoiceEngine.idleState();
  private readonly listeners = new Set<() => void>();
  private readonly timers: TimerApi;
  private readonly iceCache: IceServerCache;
  private iceServers: RTCIceServer[] = [];

  private inCall = false;
  private sessionId: string | null = null;
  private forceRejoin = false;
  /** The member's raised hand and moderator mute, which a resynced list does not carry. */
  private own: OwnFlags = { hand: false, forceMuted: false };
  private audio: CallAudioPort | null = null;
  private peer: VoicePeer | null = null;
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
    return this.peer?.pc ?? null;
  }

  private set(change: Partial<VoiceState>): void {
    this.state = { ...this.state, ...change };
    this.state.diagnostics = this.diagnosticsOf(this.state);
    for (const listener of this.listeners) listener();
  }

  /** Carries out what a roster handler decided. */
  private apply(outcome: RosterOutcome | null): RosterOutcome | null {
    if (!outcome) return null;
    if (outcome.own) this.own = outcome.own;
    for (const userId of outcome.dropped) {
      this.audio?.removeRemote(userId);
      this.video.dropUser(userId);
    }
    this.set(outcome.change);
    return outcome;
  }

  /** Tells the service the member's own states a roster handler named. */
  private announce(channelId: string, outcome: RosterOutcome): void {
    const gateway = this.deps.gateway;
    for (const [what, state] of outcome.announce) {
      if (what === 'mute') gateway?.sendVoiceMute(channelId, state);
      else gateway?.sendVoiceDeafen(channelId, state);
    }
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
      onOutgoingTrackChange: (track) => this.peer?.replaceOutgoingTrack(track),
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
    this.own = { hand: false, forceMuted: false };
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
    if (!next && !mayUnmute(this.own)) {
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
        this.peer?.attachOutgoing(this.audio.outgoing(), true);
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

  /** Another microphone was chosen: the running call switches to it. */
  microphoneChanged(): void {
    void this.audio?.microphoneChanged();
  }

  // --- reactions, hands, moderation, recording ------------------------------------------------

  sendReaction = (emoji: string): void => {
    if (!this.inCall || !emoji || !this.state.channelId) return;
    this.addReaction(this.deps.userId, emoji);
    this.deps.gateway?.sendVoiceReaction(this.state.channelId, emoji);
  };

  toggleHand = (): void => {
    if (!this.inCall || !this.state.channelId) return;
    const raised = !this.own.hand;
    this.own = { ...this.own, hand: raised };
    this.set({ handRaisedUserIds: withFlag(this.state.handRaisedUserIds, this.deps.userId, raised) });
    this.deps.gateway?.sendVoiceHand(this.state.channelId, raised ? 'on' : 'off');
  };

  moderateParticipant = (userId: string, action: ModerationAction): void => {
    const channelId = this.state.channelId;
    if (!mayModerate(channelId, this.deps.userId, userId)) return;
    this.deps.gateway?.sendVoiceModerate(channelId, userId, action);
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
      if (e.fromUserId === SERVER_PEER && this.inCall && typeof e.sdp === 'string') this.peer?.remoteOffer(e.sdp);
    });
    on('voice_answer', (e) => {
      if (e.fromUserId === SERVER_PEER && typeof e.sdp === 'string') this.peer?.remoteAnswer(e.sdp);
    });
    on('voice_ice', (e) => {
      if (e.fromUserId === SERVER_PEER && e.candidate) this.peer?.remoteIce(e.candidate);
    });
    on('voice_tracks', (e) => this.peer?.takeTrackList(e.tracks));
    on('voice_screen', (e) => {
      const userId = String(e.userId ?? '');
      const state = typeof e.state === 'string' ? e.state : undefined;
      this.video.onRemoteScreen(userId, state, typeof e.shareId === 'string' ? e.shareId : undefined, typeof e.streamId === 'string' ? e.streamId : undefined);
      if (state === 'on') return;
      this.audio?.removeScreenAudio(userId);
      this.peer?.forgetScreenTracks(userId);
    });
    on('voice_screen_layers', (e) => this.video.onScreenLayers(typeof e.kind === 'string' ? e.kind : undefined, Array.isArray(e.rids) ? e.rids.filter((r): r is string => typeof r === 'string') : undefined));
    on('voice_mute', (e) => this.apply(memberFlag(this.state, 'mutedUserIds', String(e.userId ?? ''), e.state === 'on')));
    on('voice_deafen', (e) => this.apply(memberFlag(this.state, 'deafenedUserIds', String(e.userId ?? ''), e.state === 'on')));
    on('voice_force_mute', (e) => this.onForceMute(e));
    on('voice_hand', (e) => this.apply(handChanged(this.state, this.own, this.deps.userId, String(e.userId ?? ''), e.state === 'on')));
    on('voice_reaction', (e) => {
      if (typeof e.emoji === 'string' && e.emoji) this.addReaction(String(e.userId ?? ''), e.emoji);
    });
    on('voice_disconnected', (e) => {
      if (!disconnectedByModerator(this.deps.userId, e.userId)) return;
      this.teardown(false);
      this.deps.toast(this.deps.t('voiceModeration.youWereDisconnected'), 'info');
    });
    on('voice_moderation_denied', (e) => {
      this.deps.toast(this.deps.t(moderationDeniedText(e.reason)), 'error');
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
    const outcome = this.apply(participantList(this.state, this.own, this.deps.userId, raw, fresh))!;
    if (fresh) this.buildPeer();
    else this.video.keepUsers(new Set(this.state.participants.map((p) => p.userId)));
    const channelId = this.state.channelId;
    if (!this.deps.gateway || !channelId) return;
    this.video.reannounce();
    this.announce(channelId, outcome);
  }

  private onJoined(e: Record<string, unknown>): void {
    const outcome = this.apply(memberJoined(this.state, String(e.userId ?? ''), String(e.username ?? '')));
    const channelId = this.state.channelId;
    if (!outcome || !this.inCall || !channelId) return;
    this.video.reannounce();
    this.announce(channelId, outcome);
  }

  private onLeft(userId: string): void {
    this.apply(memberLeft(this.state, userId));
  }

  private onDenied(e: Record<string, unknown>): void {
    const text = denialReasonText(e.reason, { t: (k) => this.deps.t(k), exists: this.deps.exists });
    this.teardown(false);
    this.set({ joinError: denialJoinError(text, e.currentCount, e.maxParticipants) });
    this.deps.toast(text, 'error');
  }

  private onForceMute(e: Record<string, unknown>): void {
    const outcome = forceMute(this.state, this.own, this.deps.userId, String(e.userId ?? ''), e.state === 'on', e.reason);
    if (outcome.own) this.own = outcome.own;
    this.set(outcome.change);
    if (outcome.silenceMic) this.audio?.setMuted(true);
    if (outcome.notice) this.deps.toast(this.deps.t(outcome.notice), 'info');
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
    this.peer?.close();
    this.peer = null;
    this.diag({ iceConnectionState: 'new', connectionState: 'new' });
  }

  private buildPeer(): void {
    const { gateway } = this.deps;
    const channelId = this.state.channelId;
    if (!gateway || !channelId) return;
    this.closePeer();
    let peer: VoicePeer;
    try {
      peer = new VoicePeer({
        channelId,
        localUserId: this.deps.userId,
        iceServers: this.iceServers,
        createPeer: this.deps.createPeer ?? ((config: RTCConfiguration) => new RTCPeerConnection(config)),
        timers: this.timers,
        signal: gateway,
        rejoin: () => this.rejoin(),
        iceStateChanged: (state) => this.diag({ iceConnectionState: state }),
        connectionStateChanged: (state) => {
          this.diag({ connectionState: state });
          this.video.onConnectionState(state);
        },
        playAudio: (userId, stream, kind) => this.audio?.playRemote(userId, stream, kind),
        showVideo: (userId, kind, track, stream) => this.video.addRemoteVideo(userId, kind, track, stream),
      });
    } catch {
      return;
    }
    this.peer = peer;
    peer.attachOutgoing(this.audio?.outgoing() ?? null, false);
    this.video.attach(peer.pc);
    peer.start();
  }

  // --- video and call quality -----------------------------------------------------------------

  private createVideo(): VideoCall {
    const deps = this.deps;
    return new VideoCall({
      channelId: () => (this.inCall ? this.state.channelId : null),
      gateway: () => deps.gateway,
      peerConnection: () => this.peerConnection,
      renegotiate: () => this.peer?.negotiate(),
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
      peerConnection: () => this.peerConnection,
      mediaLineKinds: () => this.peer?.mediaLineKinds() ?? new Map(),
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
      peerStates: this.peer ? new Map([[SERVER_PEER, { ice, connection }]]) : new Map(),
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
      peerConnected: this.peer?.connectionState === 'connected',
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
    if (this.gatewayStatus === 'connected' && this.inCall && this.sessionId && this.peer?.connectionState === 'connected') this.resync();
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
