// A small selective forwarding unit on werift for the fake service: one peer connection per
// member of a call, answering the member's offers, forwarding every member's tracks to the others
// (renegotiating through its own offers), and telling each member which media line carries whose
// track after every answer. Loopback only: no ICE servers, host candidates on 127.0.0.1.

import { RTCPeerConnection, useOPUS, useVP8, useH264, useSdesMid, useSdesRTPStreamId, useRepairedRtpStreamId, type MediaStreamTrack, type RTCRtpTransceiver } from 'werift';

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
  /** A simulcast source's layers by rid; `track` is then the top layer. */
  layers?: Map<string, MediaStreamTrack>;
  /** When each layer last delivered a packet (a browser pauses the upper layers on a thin link). */
  lastPacket?: Map<string, number>;
}

const LAYER_SILENT_MS = 1000;

/** Simulcast layer ids, best first. */
export const LAYER_RIDS = ['h', 'm', 'l'] as const;

interface Member {
  key: string;
  userId: string;
  pc: RTCPeerConnection;
  link: MemberLink;
  /** Source id → the transceiver that forwards it to this member. */
  forwards: Map<string, RTCRtpTransceiver>;
  /** Source id → the simulcast layer this member asked for (top when unset). */
  layers: Map<string, string>;
  /** Source id → the layer actually forwarded: the asked one, or the best lower one that is flowing. */
  forwarded: Map<string, string>;
  queue: Promise<void>;
  pendingOffer: boolean;
  wanted: boolean;
  closed: boolean;
}

const sourceId = (s: Pick<Source, 'userId' | 'label'>) => `${s.userId}:${s.label}`;

// The numbers the browsers give these extensions in their own offers. Left to itself werift
// numbers them 1, 2, 3, which the browser's offers give to other extensions (audio level,
// send time, congestion feedback). When a member's offer crosses ours, the member rolls its own
// back, but the browser keeps that offer's numbers for the media line, and refuses our offer
// that reuses one of them for another extension ("RTP extension ID reassignment"): it answers
// nothing, we wait for that answer for good, and nothing new reaches the member again.
const EXTENSION_IDS: Record<string, number> = {
  'urn:ietf:params:rtp-hdrext:sdes:mid': 4,
  'urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id': 10,
  'urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id': 11,
};

function newPeer(): RTCPeerConnection {
  const pc = new RTCPeerConnection({
    iceServers: [],
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ['127.0.0.1'],
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceFilterCandidatePair: (pair) => pair.localCandidate.host === '127.0.0.1',
    codecs: { audio: [useOPUS({ payloadType: 111 })], video: [useVP8({ payloadType: 96 }), useH264({ payloadType: 102 })] },
    // A layered (simulcast) sender announces no SSRCs: its packets are told apart by these.
    headerExtensions: { audio: [], video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId()] },
    bundlePolicy: 'max-bundle',
  });
  // werift numbers the extensions while it takes the configuration; its transceivers share
  // these very objects, so renumbering them here holds for every line it offers or answers.
  for (const extension of pc.config.headerExtensions.video ?? []) extension.id = EXTENSION_IDS[extension.uri] ?? extension.id;
  return pc;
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
  /** Stream ids members announced for their camera and screen: user id → stream id → label. */
  private readonly announced = new Map<string, Map<string, 'camera' | 'screen'>>();
  /** Tells a sharer which of its screen layers are forwarded to anyone. */
  onScreenLayers: (userId: string, rids: string[]) => void = () => undefined;
  private readonly layerTimer: ReturnType<typeof setInterval>;

  constructor(readonly channelId: string) {
    this.layerTimer = setInterval(() => this.followLayers(), 500);
    this.layerTimer.unref?.();
  }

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
    this.announced.delete(userId);
    for (const other of this.members.values()) this.dropForwards(other, (id) => id.startsWith(`${userId}:`));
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
    clearInterval(this.layerTimer);
    for (const userId of [...this.members.keys()]) this.removeUser(userId);
    this.sources.clear();
  }

  /**
   * A member's camera or screen announcement: its stream id labels the tracks that arrive on it;
   * null (the share ended) drops the source and its forwards.
   */
  announce(userId: string, label: 'camera' | 'screen', streamId: string | null): void {
    const own = this.announced.get(userId) ?? new Map<string, 'camera' | 'screen'>();
    this.announced.set(userId, own);
    if (streamId) {
      own.set(streamId, label);
      return;
    }
    for (const [id, l] of [...own]) if (l === label) own.delete(id);
    const gone = label === 'screen' ? [`${userId}:screen`, `${userId}:screenaudio`] : [`${userId}:camera`];
    for (const id of gone) this.sources.delete(id);
    for (const other of this.members.values()) this.dropForwards(other, (id) => gone.includes(id));
  }

  /** A viewer's wish for one owner's video: forwards that layer and tells the sharer what is in use. */
  chooseLayer(viewerId: string, ownerId: string, label: string, rid: string): void {
    const viewer = this.members.get(viewerId);
    const id = sourceId({ userId: ownerId, label });
    if (!viewer || !(LAYER_RIDS as readonly string[]).includes(rid)) return;
    viewer.layers.set(id, rid);
    this.followLayers();
    if (label === 'screen') this.reportLayers(ownerId);
  }

  /** Forwards to each viewer the layer it asked for, or the best lower one still flowing. */
  private followLayers(): void {
    const now = Date.now();
    for (const m of this.members.values()) {
      for (const [id, forward] of m.forwards) {
        const source = this.sources.get(id);
        if (!source?.layers || !source.lastPacket) continue;
        const wanted = m.layers.get(id) ?? 'h';
        const flowing = (rid: string) => source.layers!.has(rid) && now - (source.lastPacket!.get(rid) ?? 0) < LAYER_SILENT_MS;
        const order = LAYER_RIDS.slice(LAYER_RIDS.indexOf(wanted as (typeof LAYER_RIDS)[number]));
        const rid = order.find(flowing) ?? [...LAYER_RIDS].reverse().find(flowing) ?? wanted;
        if ((m.forwarded.get(id) ?? 'h') === rid) continue;
        const layer = source.layers.get(rid);
        if (!layer) continue;
        m.forwarded.set(id, rid);
        void forward.sender.replaceTrack(layer).then(() => source.keyFrame?.(), () => undefined);
      }
    }
  }

  /** The layers some member receives from an owner's screen. */
  layersInUse(ownerId: string): string[] {
    const id = sourceId({ userId: ownerId, label: 'screen' });
    const used = new Set<string>();
    // A sender of one plain encoding (the desktop application) has nothing but its top layer,
    // whatever the viewers wished for: naming another would switch its only encoding off.
    const single = this.sources.get(id)?.layers === undefined && this.sources.has(id);
    for (const m of this.members.values()) if (m.userId !== ownerId && m.forwards.has(id)) used.add(single ? 'h' : m.layers.get(id) ?? 'h');
    return LAYER_RIDS.filter((rid) => used.has(rid));
  }

  private reportLayers(ownerId: string): void {
    const rids = this.layersInUse(ownerId);
    if (rids.length > 0) this.onScreenLayers(ownerId, rids);
  }

  // --- internals -------------------------------------------------------------------------------

  private addMember(userId: string, link: MemberLink): Member {
    const pc = newPeer();
    const member: Member = { key: userId, userId, pc, link, forwards: new Map(), layers: new Map(), forwarded: new Map(), queue: Promise.resolve(), pendingOffer: false, wanted: false, closed: false };
    this.members.set(userId, member);
    // Fires inside setRemoteDescription: set before the first one.
    pc.onTrack.subscribe((track) => {
      const transceiver = pc.getTransceivers().find((t) => t.receiver.track === track || t.receiver.tracks.includes(track));
      const announced = this.announced.get(userId)?.get(transceiver?.receiver.remoteStreamId ?? '');
      const label = track.kind === 'video' ? (announced ?? 'screen') : announced === 'screen' ? 'screenaudio' : 'voice';
      const source: Source = { userId, label, track };
      // A layered sender's packets arrive on one track per rid: forward the top one until a viewer asks otherwise.
      const ssrcs = new Set<number>();
      if (track.ssrc) ssrcs.add(track.ssrc);
      const byRid = transceiver?.receiver.trackByRID ?? {};
      const layers = new Map(LAYER_RIDS.filter((rid) => byRid[rid]).map((rid) => [rid, byRid[rid]!] as const));
      if (layers.size > 0) {
        source.layers = layers;
        source.track = layers.get('h') ?? [...layers.values()][0]!;
        const lastPacket = new Map<string, number>();
        source.lastPacket = lastPacket;
        for (const [rid, t] of layers) {
          // A layer's track carries no SSRC of its own: key-frame requests need the one its packets use.
          t.onReceiveRtp.subscribe((rtp) => {
            lastPacket.set(rid, Date.now());
            ssrcs.add(rtp.header.ssrc);
          });
        }
      }
      if (track.kind === 'video' && transceiver) {
        const receiver = transceiver.receiver;
        source.keyFrame = () => {
          for (const ssrc of ssrcs) void receiver.sendRtcpPLI(ssrc).catch(() => undefined);
        };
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
        const rid = m.layers.get(id) ?? 'h';
        const layer = source.layers?.get(rid) ?? source.track;
        if (source.layers) m.forwarded.set(id, rid);
        const transceiver = m.pc.addTransceiver(layer, { direction: 'sendonly' });
        // The receiver's own key-frame requests travel to the source.
        const pli = () => source.keyFrame?.();
        transceiver.sender.onRtcp.subscribe((packet) => {
          if (packet.type === 206) pli();
        });
        m.forwards.set(id, transceiver);
        changed = true;
        if (source.label === 'screen') this.reportLayers(source.userId);
      }
      if (!changed) return;
      const offer = await m.pc.createOffer();
      const text = await localSdp(m.pc, { type: 'offer', sdp: offer.sdp });
      if (m.closed) return;
      m.pendingOffer = true;
      m.link.offer(text);
    });
  }

  private dropForwards(m: Member, dropped: (sourceId: string) => boolean): void {
    let changed = false;
    for (const [id, t] of [...m.forwards]) {
      if (!dropped(id)) continue;
      m.forwards.delete(id);
      m.layers.delete(id);
      m.forwarded.delete(id);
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
