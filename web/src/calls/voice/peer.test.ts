import { describe, expect, it } from 'vitest';
import { VoicePeer, type VoicePeerDeps } from './peer';

class FakePeer extends EventTarget {
  signalingState = 'stable';
  iceConnectionState = 'new';
  connectionState = 'new';
  remoteDescription: unknown = null;
  closed = false;
  added: unknown[] = [];
  replaced: unknown[] = [];
  async createOffer() {
    return { type: 'offer', sdp: 'o' };
  }
  async createAnswer() {
    return { type: 'answer', sdp: 'a' };
  }
  async setLocalDescription() {}
  async setRemoteDescription(d: unknown) {
    this.remoteDescription = d;
  }
  async addIceCandidate() {}
  restartIce() {}
  addTrack(track: unknown) {
    this.added.push(track);
    return { getParameters: () => ({ encodings: [{}] }), setParameters: async () => undefined, replaceTrack: async (t: unknown) => void this.replaced.push(t) };
  }
  close() {
    this.closed = true;
  }
  fireTrack(kind: string, streamId: string, mid: string | null) {
    this.dispatchEvent(Object.assign(new Event('track'), { track: { id: `${streamId}/${mid}`, kind }, streams: [{ id: streamId }], transceiver: { mid } }));
  }
}

function setup() {
  const pc = new FakePeer();
  const routed: string[] = [];
  const sent: unknown[][] = [];
  const deps: VoicePeerDeps = {
    channelId: 'c1',
    localUserId: 'me',
    iceServers: [],
    createPeer: () => pc as unknown as RTCPeerConnection,
    timers: { set: () => 0, clear: () => undefined },
    signal: {
      sendVoiceOffer: (...a: unknown[]) => (sent.push(['offer', ...a]), true),
      sendVoiceAnswer: (...a: unknown[]) => (sent.push(['answer', ...a]), true),
      sendVoiceIce: (...a: unknown[]) => (sent.push(['ice', ...a]), true),
    } as unknown as VoicePeerDeps['signal'],
    rejoin: () => undefined,
    iceStateChanged: (s) => void routed.push(`ice:${s}`),
    connectionStateChanged: (s) => void routed.push(`state:${s}`),
    playAudio: (userId, _stream, kind) => void routed.push(`audio:${userId}:${kind}`),
    showVideo: (userId, kind) => void routed.push(`video:${userId}:${kind}`),
  };
  return { peer: new VoicePeer(deps), pc, routed, sent };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('track routing', () => {
  it.each<[string, [string, string, string | null], unknown[] | null, string[]]>([
    ['a stream id names the owner of a voice track', ['audio', 'carol:voice', null], null, ['audio:carol:voice']],
    ['screen sound by its stream id', ['audio', 'carol:screenaudio', '4'], null, ['audio:carol:screenaudio']],
    ['a camera by its stream id', ['video', 'bob:camera', null], null, ['video:bob:camera']],
    ['any other video label is a screen', ['video', 'bob:display', null], null, ['video:bob:screen']],
    ['the member\'s own media is never played back', ['audio', 'me:voice', null], null, []],
    ['an opaque stream waits for the list, then goes by its media line', ['audio', 'opaque', '3'], [{ mid: '3', userId: 'bob', kind: 'voice' }], ['audio:bob:voice']],
    ['a video by its media line', ['video', 'opaque', '5'], [{ mid: '5', userId: 'bob', kind: 'camera' }], ['video:bob:camera']],
    ['a list that does not name it leaves it waiting', ['audio', 'opaque', '3'], [{ mid: '9', userId: 'bob', kind: 'voice' }], []],
    ['a track without a media line waits for good', ['audio', 'opaque', null], [{ mid: '3', userId: 'bob', kind: 'voice' }], []],
  ])('%s', async (_name, [kind, streamId, mid], list, routed) => {
    const s = setup();
    s.pc.fireTrack(kind, streamId, mid);
    if (list) {
      expect(s.routed).toEqual([]);
      s.peer.takeTrackList(list);
      await settle();
    }
    expect(s.routed).toEqual(routed);
  });

  it('a list that arrives first routes later tracks at once, and tells their kinds', async () => {
    const s = setup();
    s.peer.takeTrackList([{ mid: '3', userId: 'bob', kind: 'voice' }, { mid: 1, userId: 'x' }]);
    await settle();
    s.pc.fireTrack('audio', 'opaque', '3');
    expect(s.routed).toEqual(['audio:bob:voice']);
    expect([...s.peer.mediaLineKinds()]).toEqual([['3', 'voice']]);
  });

  it('a closed peer routes nothing and sends nothing, and forgets its waiting tracks', async () => {
    const s = setup();
    s.pc.fireTrack('audio', 'opaque', '3');
    s.peer.close();
    expect(s.pc.closed).toBe(true);
    s.pc.fireTrack('audio', 'carol:voice', null);
    s.pc.dispatchEvent(Object.assign(new Event('icecandidate'), { candidate: { toJSON: () => ({ candidate: 'c' }) } }));
    s.pc.dispatchEvent(new Event('connectionstatechange'));
    s.peer.takeTrackList([{ mid: '3', userId: 'bob', kind: 'voice' }]);
    await settle();
    expect(s.routed).toEqual([]);
    expect(s.sent).toEqual([]);
  });

  it('sends its candidates and reports its states to the media server\'s peer', () => {
    const s = setup();
    s.pc.dispatchEvent(Object.assign(new Event('icecandidate'), { candidate: { toJSON: () => ({ candidate: 'c' }) } }));
    s.pc.dispatchEvent(Object.assign(new Event('icecandidate'), { candidate: null }));
    s.pc.connectionState = 'connected';
    s.pc.dispatchEvent(new Event('connectionstatechange'));
    expect(s.sent).toEqual([['ice', 'c1', 'server', { candidate: 'c' }]]);
    expect(s.routed).toEqual(['state:connected']);
  });
});

describe('outgoing audio', () => {
  it('adds the microphone once, then replaces its track; a late microphone renegotiates', async () => {
    const s = setup();
    s.peer.attachOutgoing(null, true);
    expect(s.pc.added).toEqual([]);
    const mic = { track: { id: 'mic' } as MediaStreamTrack, stream: {} as MediaStream };
    s.peer.attachOutgoing(mic, true);
    await settle();
    expect(s.pc.added).toEqual([mic.track]);
    expect(s.sent).toEqual([['offer', 'c1', 'server', 'o']]);
    s.peer.attachOutgoing({ ...mic, track: { id: 'mic-2' } as MediaStreamTrack }, true);
    s.peer.replaceOutgoingTrack({ id: 'mic-3' } as MediaStreamTrack);
    await settle();
    expect(s.pc.added).toHaveLength(1);
    expect(s.pc.replaced).toEqual([{ id: 'mic-2' }, { id: 'mic-3' }]);
    expect(s.sent).toHaveLength(1);
  });
});
