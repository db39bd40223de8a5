import { describe, expect, it, vi } from 'vitest';
import { screenSenderParams } from './layers';
import { addCameraSender, configureScreenAudioSender, configureScreenVideoSender, orderCodecs, preferVideoCodec } from './senders';
import { FakePeer, FakeSender, FakeTrack, stream } from './testing';

const codec = (mimeType: string, sdpFmtpLine?: string): RTCRtpCodec => ({ mimeType, clockRate: 90_000, ...(sdpFmtpLine ? { sdpFmtpLine } : {}) });

describe('codec preference', () => {
  it('puts VP8 first, then retransmission, then the rest in their order', () => {
    const h264 = codec('video/H264', 'profile-level-id=42e01f');
    const vp8 = codec('video/VP8');
    const rtx = codec('video/rtx', 'apt=96');
    const vp9 = codec('video/VP9');
    expect(orderCodecs([h264, rtx, vp9, vp8])).toEqual([vp8, rtx, h264, vp9]);
    expect(orderCodecs([h264, rtx])).toBeNull();
  });

  it('a rejected preference is logged and ignored', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const transceiver = {
      setCodecPreferences: () => {
        throw new Error('no');
      },
    } as unknown as RTCRtpTransceiver;
    const caps = { codecs: [codec('video/VP8')] };
    preferVideoCodec(transceiver, { senderCapabilities: () => caps, receiverCapabilities: () => null });
    expect(warn).toHaveBeenCalledWith('[voice] codec preference rejected', expect.any(Error));
  });
});

describe('camera sender', () => {
  it.each([
    [
      'layers in a browser',
      true,
      false,
      [
        { rid: 'h', scaleResolutionDownBy: 1, maxBitrate: 1_200_000, maxFramerate: 30 },
        { rid: 'm', scaleResolutionDownBy: 2, maxBitrate: 450_000, maxFramerate: 30 },
        { rid: 'l', scaleResolutionDownBy: 4, maxBitrate: 150_000, maxFramerate: 15 },
      ],
    ],
    ['one encoding in the desktop application', false, false, [{ maxBitrate: 1_200_000, maxFramerate: 30 }]],
    ['one encoding where layers are refused', true, true, [{ maxBitrate: 1_200_000, maxFramerate: 30 }]],
  ])('%s', async (_name, simulcast, refuse, encodings) => {
    const pc = new FakePeer();
    pc.refuseLayers = refuse;
    const track = new FakeTrack('video');
    const added = addCameraSender(pc.asPeer(), track.asTrack(), stream(track), simulcast);
    await Promise.resolve();
    expect(pc.transceivers).toHaveLength(1);
    expect(pc.transceivers[0]!.init.direction).toBe('sendonly');
    expect(pc.transceivers[0]!.init.sendEncodings).toEqual(encodings);
    expect(track.contentHint).toBe('motion');
    expect((added.sender as unknown as FakeSender).params.degradationPreference).toBe('maintain-framerate');
  });
});

describe('screen sender configuration', () => {
  const params = screenSenderParams({ screenResolution: '1440' }, { width: 2560, height: 1440 });
  const input = (track: FakeTrack) => ({ track: track.asTrack(), params, activeRids: new Set(['h']), level: 'high' as const, budget: null, phase: 'steady' as const });

  it('applies layers, the active set and the degradation preference', async () => {
    const sender = new FakeSender(null, [{ rid: 'h' }, { rid: 'm' }, { rid: 'l' }]);
    const track = new FakeTrack('video');
    await configureScreenVideoSender(sender.asSender(), input(track));
    expect(sender.params.encodings.map((e) => [e.rid, e.active, e.maxBitrate])).toEqual([
      ['h', true, 5_500_000],
      ['m', false, 2_000_000],
      ['l', false, 500_000],
    ]);
    expect(sender.params.degradationPreference).toBe('maintain-resolution');
    expect(track.contentHint).toBe('detail');
  });

  it.each([
    ['NotSupportedError', true],
    ['OperationError', true],
    ['TypeError', true],
    ['InvalidStateError', false],
  ])('a refusal named %s retried with the basic fields only: %s', async (name, retried) => {
    const sender = new FakeSender(null, [{ rid: 'h' }, { rid: 'm' }, { rid: 'l' }]);
    sender.refuse = (p) => {
      if (p.degradationPreference || p.encodings.some((e) => 'priority' in e)) throw Object.assign(new Error(name), { name });
    };
    const run = configureScreenVideoSender(sender.asSender(), input(new FakeTrack('video')));
    if (!retried) {
      await expect(run).rejects.toThrow(name);
      expect(sender.applied).toHaveLength(0);
      return;
    }
    await run;
    expect(sender.applied).toHaveLength(1);
    expect(sender.params.degradationPreference).toBeUndefined();
    expect(sender.params.encodings.map((e) => [e.active, e.maxBitrate, e.maxFramerate, e.scaleResolutionDownBy])).toEqual([
      [true, 5_500_000, 30, 1],
      [false, 2_000_000, 30, 2],
      [false, 500_000, 24, 3],
    ]);
  });

  it('an ended track is not configured', async () => {
    const sender = new FakeSender(null, [{}]);
    const track = new FakeTrack('video');
    track.stop();
    expect(await configureScreenVideoSender(sender.asSender(), input(track))).toBeNull();
    expect(sender.applied).toHaveLength(0);
  });

  it('shared sound: music, high priority, 192 kbit/s, no discontinuous transmission — or without it where refused', async () => {
    const sender = new FakeSender(null, [{}]);
    sender.refuse = (p) => {
      if (p.encodings.some((e) => 'dtx' in e)) throw new TypeError('dtx');
    };
    const track = new FakeTrack('audio');
    await configureScreenAudioSender(sender.asSender(), track.asTrack());
    expect(track.contentHint).toBe('music');
    expect(sender.params.encodings).toEqual([{ priority: 'high', maxBitrate: 192_000 }]);
  });
});
