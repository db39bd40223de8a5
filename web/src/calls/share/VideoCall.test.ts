import { describe, expect, it, vi } from 'vitest';
import type { NativeAirPlayPlayer } from '../airplay/player';
import { FakePeer, FakeSender, FakeStream, FakeTrack, flush, harness, runTimers, stream, type Harness } from './testing';
import { VideoCall } from './VideoCall';

function setup(configure: (h: Harness) => void = () => undefined) {
  const h = harness();
  configure(h);
  const call = new VideoCall(h.host, h.env);
  return { h, call };
}

const display = (h: Harness, ...tracks: FakeTrack[]) => {
  const s = stream(...tracks);
  h.display = async () => s;
  return s;
};

const senderOf = (h: Harness, i: number) => h.pc.transceivers[i]!.sender;
const rids = (s: FakeSender) => s.params.encodings.map((e) => [e.rid, e.active]);

describe('camera', () => {
  it.each([
    ['browser: three layers', true, 3],
    ['desktop application: one encoding', false, 1],
  ])('%s; off stops the track, removes the transceiver and says so', async (_name, simulcast, layers) => {
    const cam = new FakeTrack('video');
    const { h, call } = setup((h) => {
      h.simulcast = simulcast;
      h.camera = async () => stream(cam);
    });
    await call.toggleCamera();
    const s = call.snapshot();
    expect(s.cameraOn).toBe(true);
    expect(h.sent).toEqual([{ type: 'camera', args: ['voice-1', 'on', s.localCameraStream!.id] }]);
    expect(h.pc.transceivers[0]!.init.sendEncodings).toHaveLength(layers);
    expect(h.renegotiations).toBe(1);

    await call.toggleCamera();
    expect(cam.readyState).toBe('ended');
    expect(h.pc.transceivers[0]!.stopped).toBe(true);
    expect(h.sent[1]).toEqual({ type: 'camera', args: ['voice-1', 'off', null] });
    expect(h.renegotiations).toBe(2);
    expect(call.snapshot()).toMatchObject({ cameraOn: false, localCameraStream: null });
  });

  it('the camera track ending turns the camera off', async () => {
    const cam = new FakeTrack('video');
    const { h, call } = setup((h) => (h.camera = async () => stream(cam)));
    await call.toggleCamera();
    cam.end();
    expect(call.snapshot().cameraOn).toBe(false);
    expect(h.sent.at(-1)).toEqual({ type: 'camera', args: ['voice-1', 'off', null] });
  });

  it('tries any camera after the chosen one fails; explains the first error unless the second is a denial', async () => {
    const asked: MediaStreamConstraints[] = [];
    const errors = [Object.assign(new Error(), { name: 'NotFoundError' }), Object.assign(new Error(), { name: 'NotReadableError' })];
    const { h, call } = setup((h) => {
      h.settings.cameraDeviceId = 'cam-9';
      h.camera = async (c) => {
        asked.push(c);
        throw errors[asked.length - 1];
      };
    });
    await call.toggleCamera();
    expect(asked.map((c) => (c.video as MediaTrackConstraints).deviceId)).toEqual([{ exact: 'cam-9' }, undefined]);
    expect(h.toasts).toEqual([['camera failed: NotFoundError', 'error']]);

    errors.splice(0, 2, Object.assign(new Error(), { name: 'NotFoundError' }), Object.assign(new Error(), { name: 'NotAllowedError' }));
    asked.length = 0;
    await call.toggleCamera();
    expect(h.toasts[1]).toEqual(['camera failed: NotAllowedError', 'error']);
  });

  it('a camera captured after the call changed is stopped and nothing is sent', async () => {
    const cam = new FakeTrack('video');
    let release!: () => void;
    const { h, call } = setup((h) => {
      h.camera = () => new Promise((r) => (release = () => r(stream(cam))));
    });
    const pending = call.toggleCamera();
    h.channel = 'voice-2';
    release();
    await pending;
    expect(cam.readyState).toBe('ended');
    expect(h.sent).toEqual([]);
    expect(call.snapshot().cameraOn).toBe(false);
  });
});

describe('screen share', () => {
  it('publishes the layers, follows the layers the server names, and stops with the share id', async () => {
    const video = new FakeTrack('video', { width: 2560, height: 1440 });
    const { h, call } = setup((h) => (h.settings = { screenResolution: '1440', screenTopLayerPriority: true }));
    const s = display(h, video);
    await call.beginScreenShare(false);
    await flush();
    expect(h.sent).toEqual([{ type: 'screen', args: ['voice-1', 'on', { streamId: s.id, trackId: null, shareId: 'share-uuid' }] }]);
    expect(call.snapshot()).toMatchObject({ screenSharing: true, screenShareMode: 'desktop', localScreenShareSessionId: 'share-uuid', localScreenStream: s });
    const sender = senderOf(h, 0);
    expect(sender.params.encodings.map((e) => [e.rid, e.scaleResolutionDownBy, e.maxBitrate, e.maxFramerate])).toEqual([
      ['h', 1, 5_500_000, 30],
      ['m', 2, 700_000, 24],
      ['l', 3, 200_000, 18],
    ]);

    call.onScreenLayers('screen', ['h']);
    await flush();
    expect(rids(sender)).toEqual([['h', true], ['m', false], ['l', false]]);
    call.onScreenLayers('camera', []);
    call.onScreenLayers('screen', []);
    await flush();
    expect(rids(sender)).toEqual([['h', true], ['m', true], ['l', true]]);

    call.toggleScreenShare();
    expect(video.readyState).toBe('ended');
    expect(h.sent.at(-1)).toEqual({ type: 'screen', args: ['voice-1', 'off', { shareId: 'share-uuid' }] });
    expect(h.pc.live()).toHaveLength(0);
    expect(call.snapshot().screenSharing).toBe(false);
  });

  it('desktop application: one encoding for the screen', async () => {
    const { h, call } = setup((h) => (h.simulcast = false));
    display(h, new FakeTrack('video', { width: 1920, height: 1080 }));
    await call.beginScreenShare(false);
    await flush();
    expect(senderOf(h, 0).params.encodings.map((e) => [e.rid, e.maxBitrate])).toEqual([[undefined, 5_000_000]]);
  });

  it('with sound: the computer’s sound is added by the bridge and sent on its own sender', async () => {
    const { h, call } = setup();
    const s = display(h, new FakeTrack('video'));
    const bridged = new FakeTrack('audio');
    h.systemAudio = async (st) => st.addTrack(bridged.asTrack());
    await call.beginScreenShare(true);
    await flush();
    expect(h.sent[0]!.args[2]).toMatchObject({ streamId: s.id, trackId: bridged.id });
    expect(h.pc.transceivers.map((t) => t.sender.track)).toEqual([s.getVideoTracks()[0], bridged]);
    expect(senderOf(h, 1).params.encodings[0]).toMatchObject({ maxBitrate: 192_000, priority: 'high' });
    expect(h.toasts).toEqual([]);
  });

  it('with sound but none provided: shares the picture and says the source gave no audio', async () => {
    const { h, call } = setup();
    display(h, new FakeTrack('video'));
    h.systemAudio = async () => {
      throw new Error('audio_busy');
    };
    await call.beginScreenShare(true);
    expect(h.toasts).toEqual([['screenShare.audioUnavailable', 'info']]);
    expect(call.snapshot().screenSharing).toBe(true);
  });

  it.each([
    ['NotAllowedError', []],
    ['NotReadableError', [['screenShare.errors.unreadable', 'error']]],
  ])('a failed pick (%s)', async (name, toasts) => {
    const { h, call } = setup();
    h.display = async () => {
      throw Object.assign(new Error(), { name });
    };
    await call.beginScreenShare(false);
    expect(h.toasts).toEqual(toasts);
    expect(h.sent).toEqual([]);
  });

  it('a pick that returns after the call was left is stopped', async () => {
    const { h, call } = setup();
    const video = new FakeTrack('video');
    let release!: () => void;
    h.display = () => new Promise((r) => (release = () => r(stream(video))));
    const pending = call.beginScreenShare(false);
    h.channel = null;
    release();
    await pending;
    expect(video.readyState).toBe('ended');
    expect(h.sent).toEqual([]);
  });

  it('switching a share without sound to a tab with sound keeps it without sound, on the same senders and share id', async () => {
    const { h, call } = setup();
    const first = new FakeTrack('video');
    display(h, first);
    await call.beginScreenShare(false);
    const nextVideo = new FakeTrack('video');
    const nextAudio = new FakeTrack('audio');
    const next = display(h, nextVideo, nextAudio);
    await call.switchScreenShare();
    expect(nextAudio.readyState).toBe('ended');
    expect(next.getAudioTracks()).toEqual([]);
    expect(first.readyState).toBe('ended');
    expect(senderOf(h, 0).track).toBe(nextVideo);
    expect(h.pc.transceivers).toHaveLength(1);
    expect(h.sent.at(-1)).toEqual({ type: 'screen', args: ['voice-1', 'on', { streamId: next.id, trackId: null, shareId: 'share-uuid' }] });
    expect(call.snapshot().localScreenStream).toBe(next);
    // The new picture's end stops the share; the old one's no longer does.
    first.end();
    expect(call.snapshot().screenSharing).toBe(true);
    nextVideo.end();
    expect(call.snapshot().screenSharing).toBe(false);
  });

  it('a failed replacement puts the old tracks back and keeps the share', async () => {
    const { h, call } = setup();
    const first = new FakeTrack('video');
    display(h, first);
    await call.beginScreenShare(false);
    const sender = senderOf(h, 0);
    const replace = sender.replaceTrack.bind(sender);
    sender.replaceTrack = vi.fn(async (t: MediaStreamTrack | null) => {
      if (t !== (first as unknown)) throw new Error('refused');
      await replace(t);
    });
    const nextVideo = new FakeTrack('video');
    display(h, nextVideo);
    await call.switchScreenShare();
    expect(sender.track).toBe(first);
    expect(nextVideo.readyState).toBe('ended');
    expect(h.toasts).toEqual([['screenShare.errors.generic', 'error']]);
    expect(first.readyState).toBe('live');
  });

  it('sound ended by the system: the picture goes on, announced without an audio track', async () => {
    const { h, call } = setup();
    const audio = new FakeTrack('audio');
    display(h, new FakeTrack('video'), audio);
    await call.beginScreenShare(true);
    const before = call.snapshot().localScreenStream!;
    audio.end();
    const after = call.snapshot().localScreenStream!;
    expect(after).not.toBe(before);
    expect(after.getAudioTracks()).toEqual([]);
    expect(h.sent.at(-1)).toEqual({ type: 'screen', args: ['voice-1', 'on', { streamId: after.id, trackId: null, shareId: 'share-uuid' }] });
    expect(h.toasts).toEqual([['screenShare.audioStopped', 'info']]);
  });

  it('a new peer connection gets the live share again; its announcement carries the same share id', async () => {
    const { h, call } = setup();
    display(h, new FakeTrack('video'), new FakeTrack('audio'));
    await call.beginScreenShare(true);
    h.pc = new FakePeer();
    h.sent.length = 0;
    call.attach(h.pc.asPeer());
    expect(h.pc.transceivers).toHaveLength(2);
    expect(h.sent).toEqual([{ type: 'screen', args: ['voice-1', 'on', expect.objectContaining({ shareId: 'share-uuid' })] }]);
  });

  it('constrained samples lower the level and cap the layers; a muted track is re-applied after 1.5 s', async () => {
    const video = new FakeTrack('video', { width: 1920, height: 1080 });
    const { h, call } = setup();
    display(h, video);
    await call.beginScreenShare(false);
    await flush();
    const sample = (i: number) => ({
      now: h.clock + 20_000 + i * 2000,
      connected: true,
      signalingStable: true,
      availableOutgoingBitrate: 2_000_000,
      bitrate: 1_900_000,
      reason: 'bandwidth',
      framesEncoded: 60,
      framesDropped: 0,
      framesEncodedTotal: 100 + 60 * i,
      bytesSentTotal: 10_000 * (i + 1),
    });
    call.onScreenSample(sample(0));
    const result = call.onScreenSample(sample(1));
    await flush();
    expect(result?.adaptationLevel).toBe('balanced');
    expect(result?.firstFrameMs).toBe(20_000);
    const sender = senderOf(h, 0);
    expect(sender.params.encodings.every((e) => (e.maxFramerate ?? 99) <= 30)).toBe(true);
    expect(sender.params.encodings.reduce((s, e) => s + (e.maxBitrate ?? 0), 0)).toBeLessThanOrEqual(1_500_000);
    expect(sender.params.degradationPreference).toBe('maintain-resolution');

    video.muted = true;
    video.dispatchEvent(new Event('mute'));
    sender.track = null;
    runTimers(h);
    await flush();
    expect(video.applied).toHaveLength(1);
    expect(sender.track).toBe(video);
  });
});

describe('remote screens and cameras', () => {
  it('route by kind, follow the track’s end, and repeat a chosen quality when a screen is received again', () => {
    const { h, call } = setup();
    call.requestScreenQuality('u2', '720');
    expect(h.sent).toEqual([{ type: 'quality', args: ['voice-1', 'u2', '720'] }]);
    const screen = new FakeTrack('video');
    const cam = new FakeTrack('video');
    const from = new FakeStream([screen.asTrack()]);
    call.addRemoteVideo('u2', 'screen', screen.asTrack(), from.asStream());
    call.addRemoteVideo('u2', 'camera', cam.asTrack());
    expect(h.sent).toHaveLength(2);
    expect(call.snapshot().remoteScreenStreams.get('u2')!.getTracks()).toEqual([screen]);
    expect(call.snapshot().remoteCameraStreams.get('u2')!.getTracks()).toEqual([cam]);

    const again = new FakeTrack('video');
    call.addRemoteVideo('u2', 'screen', again.asTrack());
    expect(h.sent.at(-1)).toEqual({ type: 'quality', args: ['voice-1', 'u2', '720'] });
    // The replaced track's end leaves the newer entry alone.
    screen.end();
    expect(call.snapshot().remoteScreenStreams.has('u2')).toBe(true);
    again.end();
    expect(call.snapshot().remoteScreenStreams.has('u2')).toBe(false);

    const event = Object.assign(new Event('removetrack'), { track: cam });
    call.addRemoteVideo('u3', 'camera', cam.asTrack(), from.asStream());
    from.dispatchEvent(event);
    expect(call.snapshot().remoteCameraStreams.has('u3')).toBe(false);

    call.requestVideoSubscription('u2', 'camera', 'low', 'adaptive');
    expect(h.sent.at(-1)).toEqual({ type: 'subscription', args: ['voice-1', 'u2', 'camera', 'low', 'adaptive'] });
  });

  it('voice_screen: "on" remembers the share id (else the stream id); "off" drops the screen', () => {
    const { call } = setup();
    call.onRemoteScreen('u2', 'on', '', 'stream-9');
    call.onRemoteScreen('u3', 'on', 'share-3', 'stream-3');
    call.addRemoteVideo('u3', 'screen', new FakeTrack('video').asTrack());
    expect([...call.snapshot().remoteScreenShareSessionIds]).toEqual([['u2', 'stream-9'], ['u3', 'share-3']]);
    call.onRemoteScreen('u3', 'off');
    expect(call.snapshot().remoteScreenStreams.has('u3')).toBe(false);
    expect(call.snapshot().remoteScreenShareSessionIds.has('u3')).toBe(false);
    call.keepUsers(new Set());
    expect(call.snapshot().remoteScreenShareSessionIds.size).toBe(0);
  });
});

function fakePlayer(s: MediaStream) {
  const handlers: { ended?: (kind: 'failed' | 'codec' | 'ended', report: string) => void; source?: (st: 'lost' | 'live') => void } = {};
  const player = {
    info: { name: 'Quorvale' },
    stream: s,
    stop: vi.fn(),
    report: () => 'r',
    markShared: vi.fn(),
    setOnEnded: (f: typeof handlers.ended) => (handlers.ended = f),
    setOnSource: (f: typeof handlers.source) => (handlers.source = f),
  };
  return { player: player as unknown as NativeAirPlayPlayer & { stop: ReturnType<typeof vi.fn> }, handlers };
}

describe('AirPlay', () => {
  it('the native player is shared only from an open prompt; its end stops the share with a report', () => {
    const { h, call } = setup();
    const refused = fakePlayer(stream(new FakeTrack('video')));
    expect(call.shareNativeAirPlay(refused.player)).toBe(false);
    expect(refused.player.stop).toHaveBeenCalled();

    call.toggleScreenShare();
    const { player, handlers } = fakePlayer(stream(new FakeTrack('video'), new FakeTrack('audio')));
    expect(call.shareNativeAirPlay(player)).toBe(true);
    expect(call.snapshot()).toMatchObject({ screenSharing: true, screenShareMode: 'native-airplay', screenSharePromptOpen: false });
    expect(player.markShared).toHaveBeenCalled();
    handlers.source?.('lost');
    expect(h.toasts.at(-1)).toEqual(['nativeAirPlay.phoneAway', 'info']);

    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    handlers.ended?.('failed', 'decoder_error 3.0s');
    expect(h.toasts.at(-1)).toEqual(['nativeAirPlay.shareEnded decoder_error 3.0s', 'error']);
    expect(h.sent.at(-1)).toEqual({ type: 'screen', args: ['voice-1', 'off', { shareId: 'share-uuid' }] });
    expect(player.stop).toHaveBeenCalled();
    expect(call.snapshot().airPlayShareState).toBe('idle');
  });

  it('a whole display is required; the full-screen curtain guards the share and leaving it stops the share', async () => {
    const { h, call } = setup((h) => (h.curtain = {} as Element));
    call.toggleScreenShare();
    const window = new FakeTrack('video', { displaySurface: 'window' } as MediaTrackSettings);
    display(h, window);
    await call.prepareAirPlayScreenShare();
    expect(call.snapshot()).toMatchObject({ airPlayShareState: 'ready', airPlayCaptureError: 'screenShare.airPlay.fullDisplayRequired' });
    expect(window.readyState).toBe('ended');

    const monitor = new FakeTrack('video', { displaySurface: 'monitor' } as MediaTrackSettings);
    const s = display(h, monitor);
    await call.prepareAirPlayScreenShare();
    expect(call.snapshot()).toMatchObject({ airPlayShareState: 'confirming', airPlayPreviewStream: s, airPlaySurfaceUnverified: false });

    await call.startPreparedAirPlayShare();
    expect(call.snapshot()).toMatchObject({ airPlayShareState: 'active', screenShareMode: 'airplay' });
    expect(h.sent.at(-1)!.args[1]).toBe('on');

    h.fullscreenElement = null;
    for (const f of h.fullscreenHandlers) f();
    expect(call.snapshot()).toMatchObject({ screenSharing: false, airPlayShareState: 'idle' });
    expect(h.sent.at(-1)).toEqual({ type: 'screen', args: ['voice-1', 'off', { shareId: 'share-uuid' }] });
    expect(monitor.readyState).toBe('ended');
  });

  it('full screen refused: back to confirming with the error', async () => {
    const { h, call } = setup((h) => (h.curtain = {} as Element));
    h.env.fullscreen.request = async () => {
      throw new Error('denied');
    };
    call.toggleScreenShare();
    display(h, new FakeTrack('video'));
    await call.prepareAirPlayScreenShare();
    expect(call.snapshot().airPlaySurfaceUnverified).toBe(true);
    await call.startPreparedAirPlayShare();
    expect(call.snapshot()).toMatchObject({ airPlayShareState: 'confirming', airPlayCaptureError: 'screenShare.airPlay.fullscreenFailed', screenSharing: false });
  });
});

describe('tear-down', () => {
  it('stops camera and share without announcing anything and clears the remote maps', async () => {
    const cam = new FakeTrack('video');
    const { h, call } = setup((h) => (h.camera = async () => stream(cam)));
    await call.toggleCamera();
    const video = new FakeTrack('video');
    display(h, video);
    await call.beginScreenShare(false);
    call.addRemoteVideo('u2', 'screen', new FakeTrack('video').asTrack());
    const sent = h.sent.length;
    call.teardown();
    expect(h.sent).toHaveLength(sent);
    expect([cam.readyState, video.readyState]).toEqual(['ended', 'ended']);
    expect(call.snapshot()).toMatchObject({ cameraOn: false, screenSharing: false });
    expect(call.snapshot().remoteScreenStreams.size).toBe(0);
  });
});
