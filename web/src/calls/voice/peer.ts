// The one peer connection of a call to the media server, and where its incoming tracks go. A
// track names its owner by its stream id or, failing that, by its media line in the service's
// latest track list; a track that arrives before the list that names it waits here until it does.
//
// One instance per connection: a rejoin or a new participant list closes it and makes another,
// and events of a closed one change nothing.

import { mediaLineMap, resolveOwner, type MediaLineEntry, type RemoteKind } from './ownership';
import type { PeerFactory, VoiceGateway } from './ports';
import { SignallingSession, type PeerLike, type TimerApi } from './signalling';

export const SERVER_PEER = 'server';

export interface VoicePeerDeps {
  channelId: string;
  /** The member's own id: tracks of the member's own media are never played back. */
  localUserId: string;
  iceServers: RTCIceServer[];
  createPeer: PeerFactory;
  timers: TimerApi;
  signal: Pick<VoiceGateway, 'sendVoiceOffer' | 'sendVoiceAnswer' | 'sendVoiceIce'>;
  rejoin: () => void;
  iceStateChanged: (state: RTCIceConnectionState) => void;
  connectionStateChanged: (state: RTCPeerConnectionState) => void;
  playAudio: (userId: string, stream: MediaStream, kind: 'voice' | 'screenaudio') => void;
  showVideo: (userId: string, kind: 'screen' | 'camera', track: MediaStreamTrack, stream: MediaStream | undefined) => void;
}

interface ParkedTrack {
  track: MediaStreamTrack;
  stream: MediaStream | undefined;
  transceiver: RTCRtpTransceiver | null;
}

export class VoicePeer {
  readonly pc: RTCPeerConnection;
  private readonly session: SignallingSession;
  private audioSender: RTCRtpSender | null = null;
  private mediaLines = new Map<string, MediaLineEntry>();
  private readonly parked = new Map<string, ParkedTrack>();
  private closed = false;

  /** Throws when the platform refuses to make the connection. */
  constructor(private readonly deps: VoicePeerDeps) {
    const { channelId, signal } = deps;
    const pc = deps.createPeer({ iceServers: deps.iceServers, iceCandidatePoolSize: 2 });
    this.pc = pc;
    this.session = new SignallingSession(pc as unknown as PeerLike, {
      sendOffer: (sdp) => void signal.sendVoiceOffer(channelId, SERVER_PEER, sdp),
      sendAnswer: (sdp) => void signal.sendVoiceAnswer(channelId, SERVER_PEER, sdp),
      rejoin: () => deps.rejoin(),
      clearMediaLines: () => {
        this.mediaLines = new Map();
      },
    }, deps.timers);
    pc.addEventListener('iceconnectionstatechange', () => {
      if (!this.closed) deps.iceStateChanged(pc.iceConnectionState);
    });
    pc.addEventListener('connectionstatechange', () => {
      if (!this.closed) deps.connectionStateChanged(pc.connectionState);
    });
    pc.addEventListener('icecandidate', (event) => {
      const candidate = (event as RTCPeerConnectionIceEvent).candidate;
      if (!this.closed && candidate) signal.sendVoiceIce(channelId, SERVER_PEER, candidate.toJSON());
    });
    pc.addEventListener('track', (event) => {
      if (!this.closed) this.onTrack(event as RTCTrackEvent);
    });
  }

  /** Sends the first offer; the outgoing audio and video are attached before. */
  start(): void {
    void this.session.start();
  }

  close(): void {
    this.closed = true;
    this.session.close();
    try {
      this.pc.close();
    } catch {
      // Already closed.
    }
    this.audioSender = null;
    this.mediaLines = new Map();
    this.parked.clear();
  }

  get connectionState(): RTCPeerConnectionState {
    return this.pc.connectionState;
  }

  // --- signalling from the media server ----------------------------------------------------------

  remoteOffer(sdp: string): void {
    void this.session.remoteOffer(sdp);
  }

  remoteAnswer(sdp: string): void {
    void this.session.remoteAnswer(sdp);
  }

  remoteIce(candidate: unknown): void {
    this.session.remoteIce(candidate);
  }

  negotiate(): void {
    void this.session.negotiate();
  }

  // --- outgoing audio ----------------------------------------------------------------------------

  /** Puts the microphone's track on the connection; `renegotiate` when it was not there before. */
  attachOutgoing(out: { track: MediaStreamTrack; stream: MediaStream } | null, renegotiate: boolean): void {
    if (!out) return;
    if (this.audioSender) {
      void this.audioSender.replaceTrack(out.track).catch(() => undefined);
      return;
    }
    try {
      const sender = this.pc.addTrack(out.track, out.stream);
      this.audioSender = sender;
      const params = sender.getParameters();
      if (params.encodings && params.encodings.length > 0) {
        for (const encoding of params.encodings) encoding.priority = 'high';
        void sender.setParameters(params).catch(() => undefined);
      }
    } catch {
      return;
    }
    if (renegotiate) this.negotiate();
  }

  /** The microphone changed (another device, push-to-talk): same sender, new track. */
  replaceOutgoingTrack(track: MediaStreamTrack): void {
    void this.audioSender?.replaceTrack(track).catch(() => undefined);
  }

  // --- incoming tracks ---------------------------------------------------------------------------

  /** The service's track list, taken in turn with the signalling so it matches the last offer. */
  takeTrackList(tracks: unknown): void {
    const lines = mediaLineMap(tracks);
    void this.session.enqueue(() => {
      this.mediaLines = lines;
      this.routeParked();
    });
  }

  mediaLineKinds(): Map<string, string> {
    return new Map([...this.mediaLines].map(([mid, entry]) => [mid, entry.kind]));
  }

  /** A member's screen share ended: its tracks that still wait for an owner are dropped. */
  forgetScreenTracks(userId: string): void {
    for (const [id, p] of this.parked) if (p.stream?.id === `${userId}:screen` || p.stream?.id === `${userId}:screenaudio`) this.parked.delete(id);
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

  private route(userId: string, kind: RemoteKind, track: MediaStreamTrack, stream: MediaStream | undefined): void {
    if (userId === this.deps.localUserId) return;
    if (kind === 'voice' || kind === 'screenaudio') {
      this.deps.playAudio(userId, stream ?? new MediaStream([track]), kind);
      return;
    }
    this.deps.showVideo(userId, kind, track, stream);
  }
}
