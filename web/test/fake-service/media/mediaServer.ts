// A small selective forwarding unit on werift for the fake service: one peer connection per
// member of a call, answering the member's offers, forwarding every member's tracks to the others
// (renegotiating through its own offers), and telling each member which media line carries whose
// track after every answer. Loopback only: no ICE servers, host candidates on 127.0.0.1.

import { RTCPeerConnection, useOPUS, useVP8, useH264, type MediaStreamTrack, type RTCRtpTransceiver } from 'werift';

export interface TrackInfo {
  mid: string;
  userId: string;
  kind: string;
}

/** How the media server talks back to a member (through the member's voice socket). */
export interface MemberLink {
  offer(sdp: string): void;
  answer(sdp: string): void;
  tracks(tracks: TrackInfo[]): void;
}

interface Source {
  userId: string;
  /** "voice", "camera", "screen" or "screenaudio". */
  label: string;
  track: MediaStreamTrack;
  /** Asks the source for a key frame (video). */
  keyFrame?: () => void;
}

interface Member {
  key: string;
  userId: string;
  pc: RTCPeerConnection;
  link: MemberLink;
  /** Source id → the transceiver that forwards it to this member. */
  forwards: Map<string, RTCRtpTransceiver>;
  queue: Promise<void>;
  pendingOffer: boolean;
  wanted: boolean;
  closed: boolean;
}

const sourceId = (s: Pick<Source, 'userId' | 'label'>) => `${s.userId}:${s.label}`;

function newPeer(): RTCPeerConnection {
  return new RTCPeerConnection({
    iceServers: [],
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ['127.0.0.1'],
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceFilterCandidatePair: (pair) => pair.localCandidate.host === '127.0.0.1',
    codecs: { audio: [useOPUS({ payloadType: 111 })], video: [useVP8({ payloadType: 96 }), useH264({ payloadType: 102 })] },
    bundlePolicy: 'max-bundle',
  });
}

/** Sets the description, waits for every candidate, keeps only the loopback ones. */
async function localSdp(pc: RTCPeerConnection, description: { type: 'offer' | 'answer'; sdp: string }): Promise<string> {
  await pc.setLocalDescription(description);
  if (pc.iceGatheringState !== 'complete') {
    await new Promise<void>((resolve) => {
      const { unSubscribe } = pc.iceGatheringStateChange.subscribe((state) => {
        if (state === 'complete') {
          unSubscribe();
          resolve();
        }
      });
    });
  }
  return (pc.localDescription?.sdp ?? '').split('\r\n').filter((l) => !l.startsWith('a=candidate:') || l.includes(' 127.0.0.1 ')).join('\r\n');
}

export class MediaRoom {
  private readonly members = new Map<string, Member>();
  private readonly sources = new Map<string, Source>();

  constructor(readonly channelId: string) {}

  get size(): number {
    return this.members.size;
  }

  memberUserIds(): string[] {
    return [...this.members.values()].map((m) => m.userId);
  }

  /** A track that plays into the room without a peer connection (the echo bot). */
  addSource(userId: string, label: string, track: MediaStreamTrack): void {
    this.sources.set(sourceId({ userId, label }), { userId, label, track });
    this.syncAll();
  }

  removeUser(userId: string): void {
    const member = this.members.get(userId);
    if (member) {
      member.closed = true;
      this.members.delete(userId);
      void member.pc.close().catch(() => undefined);
    }
    for (const [id, source] of [...this.sources]) if (source.userId === userId) this.sources.delete(id);
    for (const other of this.members.values()) this.dropForwards(other, userId);
  }

  /** A member's offer: a new peer connection for a first offer (or after a rejoin). */
  offer(userId: string, sdp: string, link: MemberLink): void {
    let member = this.members.get(userId);
    if (!member) member = this.addMember(userId, link);
    member.link = link;
    const m = member;
    this.enqueue(m, async () => {
      // The member is the polite side: its offer that crosses ours is dropped, it offers again.
      if (m.pc.signalingState !== 'stable') return;
      await m.pc.setRemoteDescription({ type: 'offer', sdp });
      const answer = await m.pc.createAnswer();
      const text = await localSdp(m.pc, { type: 'answer', sdp: answer.sdp });
      if (m.closed) return;
      m.link.answer(text);
      m.link.tracks(this.trackList(m));
      this.sync(m);
    });
  }

  answer(userId: string, sdp: string): void {
    const m = this.members.get(userId);
    if (!m) return;
    this.enqueue(m, async () => {
      if (m.pc.signalingState !== 'have-local-offer') return;
      await m.pc.setRemoteDescription({ type: 'answer', sdp });
      m.pendingOffer = false;
      m.link.tracks(this.trackList(m));
      // New receivers need a key frame to start decoding.
      for (const id of m.forwards.keys()) this.sources.get(id)?.keyFrame?.();
      if (m.wanted) this.sync(m);
    });
  }

  candidate(userId: string, candidate: unknown): void {
    const m = this.members.get(userId);
    if (!m || typeof candidate !== 'object' || candidate === null) return;
    const c = candidate as { candidate?: string; sdpMid?: string; sdpMLineIndex?: number };
    if (!c.candidate) return;
    m.pc.addIceCandidate({ candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex } as never).catch(() => undefined);
  }

  close(): void {
    for (const userId of [...this.members.keys()]) this.removeUser(userId);
    this.sources.clear();
  }

  // --- internals -------------------------------------------------------------------------------

  private addMember(userId: string, link: MemberLink): Member {
    const pc = newPeer();
    const member: Member = { key: userId, userId, pc, link, forwards: new Map(), queue: Promise.resolve(), pendingOffer: false, wanted: false, closed: false };
    this.members.set(userId, member);
    // Fires inside setRemoteDescription: set before the first one.
    pc.onTrack.subscribe((track) => {
      const transceiver = pc.getTransceivers().find((t) => t.receiver.track === track || t.receiver.tracks.includes(track));
      const label = track.kind === 'video' ? 'screen' : 'voice';
      const source: Source = { userId, label, track };
      if (track.kind === 'video' && transceiver) {
        source.keyFrame = () => void transceiver.receiver.sendRtcpPLI(track.ssrc ?? 0).catch(() => undefined);
      }
      this.sources.set(sourceId(source), source);
      this.syncAll();
    });
    return member;
  }

  private enqueue(m: Member, step: () => Promise<void>): void {
    m.queue = m.queue.then(async () => {
      if (!m.closed) await step();
    }).catch((error: unknown) => {
      if (!m.closed) console.error('[media]', userLabel(m), error);
    });
  }

  private trackList(m: Member): TrackInfo[] {
    const out: TrackInfo[] = [];
    for (const [id, t] of m.forwards) {
      const source = this.sources.get(id);
      if (source && t.mid) out.push({ mid: t.mid, userId: source.userId, kind: source.label });
    }
    return out;
  }

  private syncAll(): void {
    for (const m of this.members.values()) this.sync(m);
  }

  /** Adds a sending line for every source the member does not get yet, then offers. */
  private sync(m: Member): void {
    m.wanted = true;
    this.enqueue(m, async () => {
      if (!m.wanted) return;
      if (m.pc.signalingState !== 'stable' || m.pendingOffer || !m.pc.remoteDescription) return;
      m.wanted = false;
      let changed = false;
      for (const [id, source] of this.sources) {
        if (source.userId === m.userId || m.forwards.has(id)) continue;
        const transceiver = m.pc.addTransceiver(source.track, { direction: 'sendonly' });
        // The receiver's own key-frame requests travel to the source.
        const pli = () => source.keyFrame?.();
        transceiver.sender.onRtcp.subscribe((packet) => {
          if (packet.type === 206) pli();
        });
        m.forwards.set(id, transceiver);
        changed = true;
      }
      if (!changed) return;
      const offer = await m.pc.createOffer();
      const text = await localSdp(m.pc, { type: 'offer', sdp: offer.sdp });
      if (m.closed) return;
      m.pendingOffer = true;
      m.link.offer(text);
    });
  }

  private dropForwards(m: Member, userId: string): void {
    let changed = false;
    for (const [id, t] of [...m.forwards]) {
      if (!id.startsWith(`${userId}:`)) continue;
      m.forwards.delete(id);
      t.setDirection('inactive');
      void t.sender.replaceTrack(null as never).catch(() => undefined);
      changed = true;
    }
    if (!changed) return;
    this.enqueue(m, async () => {
      if (m.pc.signalingState !== 'stable' || !m.pc.remoteDescription) return;
      const offer = await m.pc.createOffer();
      const text = await localSdp(m.pc, { type: 'offer', sdp: offer.sdp });
      if (m.closed) return;
      m.pendingOffer = true;
      m.link.offer(text);
    });
  }
}

function userLabel(m: Member): string {
  return m.userId;
}
