import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallAudioPort, VoiceEngineDeps, VoiceGateway } from './VoiceEngine';
import { VoiceEngine } from './VoiceEngine';
import { DEFAULT_VOICE_SETTINGS } from '../audio/settings';

type Sent = [string, ...unknown[]];

function fakeGateway() {
  const sent: Sent[] = [];
  const handlers = new Map<string, Set<(e: unknown) => void>>();
  const reconnects = new Set<(i: { downtimeMs: number }) => void>();
  let ready = true;
  const record = (name: string) => (...args: unknown[]) => {
    sent.push([name, ...args]);
    return true;
  };
  const gateway = {
    isReady: () => ready,
    onEvent: (type: string, h: (e: unknown) => void) => {
      if (!handlers.has(type)) handlers.set(type, new Set());
      handlers.get(type)!.add(h);
      return () => handlers.get(type)!.delete(h);
    },
    onStatus: (h: (s: string) => void) => {
      h('connected');
      return () => undefined;
    },
    onReconnect: (h: (i: { downtimeMs: number }) => void) => {
      reconnects.add(h);
      return () => reconnects.delete(h);
    },
    ...Object.fromEntries(['voiceJoin', 'voiceLeave', 'voiceResync', 'forgetVoiceSession', 'sendVoiceOffer', 'sendVoiceAnswer', 'sendVoiceIce', 'sendVoiceMute',
      'sendVoiceDeafen', 'sendVoiceReaction', 'sendVoiceHand', 'sendVoiceModerate', 'startVoiceRecording', 'respondVoiceRecordingConsent', 'controlVoiceRecording'].map((n) => [n, record(n)])),
  } as unknown as VoiceGateway;
  return {
    gateway,
    sent,
    names: () => sent.map((s) => s[0]),
    emit: (type: string, event: Record<string, unknown>) => {
      for (const h of handlers.get(type) ?? []) h({ type, ...event });
    },
    reconnect: (downtimeMs: number) => {
      for (const h of reconnects) h({ downtimeMs });
    },
    setReady: (value: boolean) => {
      ready = value;
    },
  };
}

class FakePeer extends EventTarget {
  signalingState = 'stable';
  iceConnectionState = 'new';
  connectionState = 'new';
  remoteDescription: unknown = null;
  closed = false;
  tracks: unknown[] = [];
  async createOffer() {
    return { type: 'offer', sdp: 'o' };
  }
  async createAnswer() {
    return { type: 'answer', sdp: 'a' };
  }
  async setLocalDescription(d: { type: string }) {
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
  }
  async setRemoteDescription(d: { type: string }) {
    this.remoteDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
  }
  async addIceCandidate() {}
  restartIce() {}
  addTrack(track: unknown) {
    this.tracks.push(track);
    return { getParameters: () => ({ encodings: [{}] }), setParameters: async () => undefined, replaceTrack: async () => undefined };
  }
  close() {
    this.closed = true;
    this.signalingState = 'closed';
  }
  fireTrack(track: { id: string; kind: string }, streamId: string, mid: string | null) {
    const event = Object.assign(new Event('track'), { track, streams: [{ id: streamId }], transceiver: { mid } });
    this.dispatchEvent(event);
  }
}

function fakeAudio(opts: { failCapture?: Error } = {}) {
  const log: string[] = [];
  let hasMic = false;
  const audio: CallAudioPort = {
    open: () => void log.push('open'),
    close: () => void log.push('close'),
    captureMic: async () => {
      log.push('capture');
      if (opts.failCapture) throw opts.failCapture;
      hasMic = true;
    },
    microphoneChanged: async () => void log.push('mic-changed'),
    hasMicTrack: () => hasMic,
    outgoing: () => (hasMic ? { track: { id: 'mic' } as MediaStreamTrack, stream: { id: 'local' } as MediaStream } : null),
    setMuted: (m) => void log.push(`muted:${m}`),
    setDeafened: (d) => void log.push(`deafened:${d}`),
    applySettings: () => undefined,
    playRemote: (userId, _s, kind) => void log.push(`play:${userId}:${kind}`),
    removeRemote: (userId) => void log.push(`remove:${userId}`),
    removeScreenAudio: () => undefined,
    removeAllRemote: () => void log.push('removeAll'),
    applyRemoteGains: () => undefined,
    resumePlayback: () => undefined,
    startDetection: () => undefined,
    stopDetection: () => undefined,
  };
  return { audio, log };
}

function setup(options: { failCapture?: Error; appActive?: boolean } = {}) {
  const g = fakeGateway();
  const a = fakeAudio(options);
  const peers: FakePeer[] = [];
  const toasts: Array<[string, string]> = [];
  let session = 0;
  const deps: VoiceEngineDeps = {
    gateway: g.gateway,
    userId: 'me',
    settings: () => DEFAULT_VOICE_SETTINGS,
    t: (key) => ({ 'voiceErr.channelFull': 'Voice channel is full', 'voiceErr.recoveryExpired': 'expired' } as Record<string, string>)[key] ?? key,
    exists: () => false,
    toast: (text, kind) => void toasts.push([text, kind]),
    createAudio: () => a.audio,
    createPeer: () => {
      const pc = new FakePeer();
      peers.push(pc);
      return pc as unknown as RTCPeerConnection;
    },
    loadIceServers: async () => ({ iceServers: [], ttl: 600 }),
    microphoneErrorText: async () => 'no microphone',
    isAppActive: () => options.appActive ?? false,
    newSessionId: () => `vs-${++session}`,
  };
  const engine = new VoiceEngine(deps);
  return { engine, g, a, peers, toasts };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('joining', () => {
  it('sends the join, and the same channel again does nothing; another channel leaves the first before joining', async () => {
    const { engine, g } = setup();
    await engine.join('c1');
    expect(g.sent).toEqual([['voiceJoin', 'c1', 'vs-1', false]]);
    expect(engine.getState()).toMatchObject({ joined: true, joining: false, hasMic: true, channelId: 'c1' });
    await engine.join('c1');
    expect(g.names()).toEqual(['voiceJoin']);
    await engine.join('c2');
    expect(g.sent.slice(1)).toEqual([['forgetVoiceSession', 'c1'], ['voiceLeave', 'c1', 'vs-1'], ['voiceJoin', 'c2', 'vs-2', false]]);
  });

  it('a microphone failure sends no join and shows the text', async () => {
    const { engine, g, toasts } = setup({ failCapture: Object.assign(new Error('x'), { name: 'NotFoundError' }) });
    await engine.join('c1');
    expect(g.sent).toEqual([]);
    expect(engine.getState()).toMatchObject({ joined: false, joining: false, hasMic: false, joinError: 'no microphone' });
    expect(toasts).toEqual([['no microphone', 'error']]);
  });

  it('listen-only joins without the microphone and says it is muted', async () => {
    const { engine, g, a } = setup();
    await engine.join('c1', true);
    expect(a.log).not.toContain('capture');
    expect(g.sent).toEqual([['voiceJoin', 'c1', 'vs-1', false], ['sendVoiceMute', 'c1', 'on']]);
    expect(engine.getState()).toMatchObject({ muted: true, hasMic: true });
  });

  it('the participant list builds the connection and offers; a late list of an old session is ignored', async () => {
    const { engine, g, peers } = setup();
    await engine.join('c1');
    g.emit('voice_participants', { channelId: 'c1', voiceSessionId: 'old', participants: [] });
    expect(peers).toHaveLength(0);
    g.emit('voice_participants', { channelId: 'c1', voiceSessionId: 'vs-1', participants: [{ userId: 'bob', username: 'Bob', handRaised: true }, { nope: 1 }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(peers).toHaveLength(1);
    expect(peers[0]!.tracks).toHaveLength(1);
    expect(g.sent.at(-1)).toEqual(['sendVoiceOffer', 'c1', 'server', 'o']);
    expect(engine.getState().participants).toEqual([{ userId: 'bob', username: 'Bob', handRaised: true }]);
    expect([...engine.getState().handRaisedUserIds]).toEqual(['bob']);
  });

  it('a refusal shows the reason with the occupancy and ends the call without a leave', async () => {
    const { engine, g, toasts } = setup();
    await engine.join('c1');
    g.emit('voice_join_denied', { channelId: 'c1', voiceSessionId: 'vs-1', reason: 'channel_full', currentCount: 10, maxParticipants: 10 });
    expect(engine.getState()).toMatchObject({ joined: false, joinError: 'Voice channel is full (10/10)' });
    expect(toasts).toEqual([['Voice channel is full', 'error']]);
    expect(g.names()).not.toContain('voiceLeave');
  });
});

describe('in a call', () => {
  async function joined(options: { appActive?: boolean } = {}) {
    const s = setup(options);
    await s.engine.join('c1');
    s.g.emit('voice_participants', { channelId: 'c1', voiceSessionId: 'vs-1', participants: [] });
    await vi.advanceTimersByTimeAsync(0);
    s.g.sent.length = 0;
    return s;
  }

  it('deafening while unmuted also mutes; undeafening only turns sound on', async () => {
    const { engine, g } = await joined();
    engine.toggleDeafen();
    await vi.advanceTimersByTimeAsync(0);
    expect(g.sent.filter((s) => s[0] !== 'sendVoiceIce')).toEqual([['sendVoiceMute', 'c1', 'on'], ['sendVoiceDeafen', 'c1', 'on']]);
    g.sent.length = 0;
    engine.toggleDeafen();
    expect(g.sent).toEqual([['sendVoiceDeafen', 'c1', 'off']]);
    expect(engine.getState()).toMatchObject({ muted: true, deafened: false });
  });

  it('a moderator mute cannot be lifted by the member', async () => {
    const { engine, g, toasts } = await joined();
    g.emit('voice_force_mute', { channelId: 'c1', userId: 'me', state: 'on' });
    expect(engine.getState().muted).toBe(true);
    await engine.toggleMute();
    expect(engine.getState().muted).toBe(true);
    expect(toasts.map((t) => t[0])).toEqual(['voiceModeration.youWereMuted', 'voiceModeration.mutedByModeratorHint']);
  });

  it('a track without a known owner waits for the track list', async () => {
    const { g, a, peers } = await joined();
    peers[0]!.fireTrack({ id: 't1', kind: 'audio' }, 'opaque-stream', '3');
    peers[0]!.fireTrack({ id: 't2', kind: 'audio' }, 'carol:voice', null);
    expect(a.log.filter((l) => l.startsWith('play'))).toEqual(['play:carol:voice']);
    g.emit('voice_tracks', { channelId: 'c1', tracks: [{ mid: '3', userId: 'bob', kind: 'voice' }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(a.log.filter((l) => l.startsWith('play'))).toEqual(['play:carol:voice', 'play:bob:voice']);
  });

  it.each<[string, { downtimeMs: number; appActive: boolean; peerConnected: boolean }, string]>([
    ['a live connection is resynced', { downtimeMs: 60_000, appActive: false, peerConnected: true }, 'resync'],
    ['30 s in the background rejoins', { downtimeMs: 30_000, appActive: false, peerConnected: false }, 'rejoin'],
    ['50 s in the background ends the call', { downtimeMs: 50_000, appActive: false, peerConnected: false }, 'stop'],
    ['an active app always rejoins', { downtimeMs: 500_000, appActive: true, peerConnected: false }, 'rejoin'],
  ])('gateway reconnect: %s', async (_name, input, outcome) => {
    const { engine, g, peers, toasts } = await joined({ appActive: input.appActive });
    if (input.peerConnected) peers[0]!.connectionState = 'connected';
    g.reconnect(input.downtimeMs);
    if (outcome === 'resync') expect(g.sent).toEqual([['voiceResync', 'c1', 'vs-1']]);
    if (outcome === 'rejoin') {
      expect(g.sent).toEqual([['voiceJoin', 'c1', 'vs-1', true]]);
      expect(peers[0]!.closed).toBe(true);
      expect(engine.getState().joined).toBe(true);
    }
    if (outcome === 'stop') {
      expect(engine.getState()).toMatchObject({ joined: false, joinError: 'expired' });
      expect(toasts).toEqual([['expired', 'error']]);
      expect(g.names()).not.toContain('voiceLeave');
    }
  });

  it('the server restarting makes the next reconnect rejoin even over a live connection', async () => {
    const { g, peers } = await joined();
    peers[0]!.connectionState = 'connected';
    g.emit('voice_server_restarting', {});
    g.reconnect(1000);
    expect(g.sent).toEqual([['voiceJoin', 'c1', 'vs-1', true]]);
  });

  it('a rejoin while the gateway is down waits for the next reconnect', async () => {
    const { g, peers } = await joined();
    g.setReady(false);
    g.emit('voice_rejoin_required', { channelId: 'c1', voiceSessionId: 'vs-1' });
    expect(g.sent).toEqual([]);
    g.setReady(true);
    peers[0]!.connectionState = 'connected';
    g.reconnect(100);
    expect(g.sent).toEqual([['voiceJoin', 'c1', 'vs-1', true]]);
  });

  it('reactions expire and stay within the limit', async () => {
    const { engine, g } = await joined();
    for (let i = 0; i < 30; i++) g.emit('voice_reaction', { channelId: 'c1', userId: 'bob', emoji: i % 2 ? '👍' : '🎉' });
    g.emit('voice_reaction', { channelId: 'c1', userId: 'bob', emoji: '' });
    expect(engine.getState().reactions).toHaveLength(24);
    expect(engine.getState().reactions[0]!.id).toBe(7);
    await vi.advanceTimersByTimeAsync(4000);
    expect(engine.getState().reactions).toHaveLength(0);
  });

  it('leaving tells the service and resets the call', async () => {
    const { engine, g, peers, a } = await joined();
    engine.leave();
    expect(g.sent).toEqual([['forgetVoiceSession', 'c1'], ['voiceLeave', 'c1', 'vs-1']]);
    expect(peers[0]!.closed).toBe(true);
    expect(a.log).toContain('close');
    expect(engine.getState()).toMatchObject({ joined: false, channelId: null, participants: [] });
  });
});
