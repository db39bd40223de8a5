import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AirPlayVideoDecoder, type DecoderPlatform } from './videoDecoder';

// A platform decoder that records what it is given; tests push outputs and errors by hand.
class FakeDecoder {
  static supported = new Set(['prefer-hardware', 'prefer-software', 'no-preference']);
  static made: FakeDecoder[] = [];
  static async isConfigSupported(config: VideoDecoderConfig) {
    return { supported: FakeDecoder.supported.has(config.hardwareAcceleration ?? 'no-preference'), config };
  }
  state: CodecState = 'unconfigured';
  decodeQueueSize = 0;
  configs: VideoDecoderConfig[] = [];
  chunks: { type: string; timestamp: number }[] = [];
  constructor(readonly init: VideoDecoderInit) {
    FakeDecoder.made.push(this);
  }
  configure(config: VideoDecoderConfig) {
    this.state = 'configured';
    this.configs.push(config);
  }
  decode(chunk: { type: string; timestamp: number }) {
    this.chunks.push(chunk);
  }
  close() {
    this.state = 'closed';
  }
  emit(timestamp: number) {
    const frame = { timestamp, close: vi.fn() };
    this.init.output(frame as unknown as VideoFrame);
    return frame;
  }
  fail() {
    this.init.error(new DOMException('decode failed'));
  }
}

class FakeChunk {
  constructor(init: { type: string; timestamp: number }) {
    Object.assign(this, init);
  }
}

const AVCC_A = new Uint8Array([1, 0x64, 0, 0x1f, 0xff, 0xe1, 0, 4, 0x67, 0x64, 0, 0x1f]);
const AVCC_B = new Uint8Array([1, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0, 4, 0x67, 0x42, 0xc0, 0x1e]);
const KEY = new Uint8Array([0, 0, 0, 2, 0x65, 0x88]);
const DELTA = new Uint8Array([0, 0, 0, 2, 0x41, 0x9a]);
/** Seconds as the sender's 32.32 fixed-point clock. */
const at = (seconds: number) => BigInt(Math.round(seconds * 1000)) * 2n ** 32n / 1000n;

let now = 0;
const platform: DecoderPlatform = {
  VideoDecoder: FakeDecoder as unknown as typeof VideoDecoder,
  EncodedVideoChunk: FakeChunk as unknown as typeof EncodedVideoChunk,
  now: () => now,
};

function setup() {
  const calls = { output: [] as VideoFrame[], failure: [] as string[], held: 0, shed: 0, depth: [] as number[] };
  const decoder = new AirPlayVideoDecoder(
    {
      output: (f) => calls.output.push(f),
      failure: (c) => calls.failure.push(c),
      queueDepth: (n) => calls.depth.push(n),
      held: () => calls.held++,
      shed: () => calls.shed++,
    },
    platform,
  );
  const platformDecoder = () => FakeDecoder.made.at(-1)!;
  const stamps = () => platformDecoder().chunks.map((c) => c.timestamp);
  return { decoder, calls, platformDecoder, stamps };
}

beforeEach(() => {
  now = 1000;
  FakeDecoder.made = [];
  FakeDecoder.supported = new Set(['prefer-hardware', 'prefer-software', 'no-preference']);
});

describe('AirPlayVideoDecoder', () => {
  it('answers "unconfigured" before a configuration record', async () => {
    const { decoder } = setup();
    expect(await decoder.decode(KEY, at(1))).toBe('unconfigured');
  });

  it('counts frame times in microseconds from the first frame', async () => {
    const { decoder, stamps } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(5000));
    await decoder.decode(DELTA, at(5000.5));
    await decoder.decode(DELTA, at(4999)); // earlier than the first: never below 0
    expect(stamps()).toEqual([0, 500_000, 0]);
  });

  // A later mirroring stream may run on a lower clock than the one before it.
  it.each([
    ['a gap', async (d: AirPlayVideoDecoder) => d.gap()],
    ['a new configuration record', async (d: AirPlayVideoDecoder) => d.configure(AVCC_B)],
  ])('counts from the next key frame again after %s', async (_name, restart) => {
    const { decoder, stamps } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(5000));
    await decoder.decode(DELTA, at(5001));
    await restart(decoder);
    await decoder.decode(KEY, at(20));
    await decoder.decode(DELTA, at(20.25));
    expect(stamps().slice(-2)).toEqual([0, 250_000]);
  });

  it('holds delta frames until a key frame, after configuring and after a gap', async () => {
    const { decoder, calls, platformDecoder } = setup();
    await decoder.configure(AVCC_A);
    expect(await decoder.decode(DELTA, at(1))).toBe('held');
    expect(await decoder.decode(KEY, at(2))).toBe('decoded');
    expect(await decoder.decode(DELTA, at(3))).toBe('decoded');
    decoder.gap();
    expect(await decoder.decode(DELTA, at(4))).toBe('held');
    expect(await decoder.decode(DELTA, at(5))).toBe('held');
    expect(await decoder.decode(KEY, at(6))).toBe('decoded');
    expect(calls.held).toBe(3);
    expect(platformDecoder().chunks.map((c) => c.type)).toEqual(['key', 'delta', 'key']);
  });

  it('ends with keyframe_timeout after more than 5 s without a key frame, not counting idle time', async () => {
    const { decoder } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(1));
    decoder.gap();
    now += 4000;
    // 30 s without any video does not count against the deadline.
    now += 30_000;
    decoder.deferRecovery(30_000);
    expect(await decoder.decode(DELTA, at(2))).toBe('held');
    now += 1001;
    await expect(decoder.decode(DELTA, at(3))).rejects.toThrow('keyframe_timeout');
  });

  it('keeps the decoder for an identical configuration record', async () => {
    const { decoder } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(1));
    await decoder.configure(AVCC_A.slice());
    expect(FakeDecoder.made).toHaveLength(1);
    expect(await decoder.decode(DELTA, at(2))).toBe('decoded');
  });

  it('asks for hardware first, takes no preference next, and gives up with codec_unsupported', async () => {
    const first = setup();
    await first.decoder.configure(AVCC_A);
    expect(first.platformDecoder().configs[0]).toMatchObject({ codec: 'avc1.64001f', hardwareAcceleration: 'prefer-hardware', optimizeForLatency: true });

    FakeDecoder.supported = new Set(['no-preference']);
    const second = setup();
    await second.decoder.configure(AVCC_A);
    expect(second.platformDecoder().configs[0]?.hardwareAcceleration).toBe('no-preference');

    FakeDecoder.supported = new Set();
    await expect(setup().decoder.configure(AVCC_B)).rejects.toThrow('codec_unsupported');
  });

  it('falls back to software once on a decoder error, then fails with decoder_error', async () => {
    const { decoder, calls, platformDecoder } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(1));
    platformDecoder().fail();
    expect(FakeDecoder.made).toHaveLength(2);
    expect(platformDecoder().configs[0]?.hardwareAcceleration).toBe('prefer-software');
    expect(await decoder.decode(DELTA, at(2))).toBe('held');
    expect(await decoder.decode(KEY, at(3))).toBe('decoded');
    expect(calls.failure).toEqual([]);
    platformDecoder().fail();
    expect(calls.failure).toEqual(['decoder_error']);
  });

  it('sheds a late frame only while behind and shortly after another was shown', async () => {
    const { decoder, calls, platformDecoder } = setup();
    await decoder.configure(AVCC_A);
    await decoder.decode(KEY, at(0));
    await decoder.decode(DELTA, at(1));
    const d = platformDecoder();
    d.decodeQueueSize = 1;
    d.emit(0); // nothing shown before: shown
    now += 50;
    const late = d.emit(200_000); // 800 ms behind, 50 ms after the last one: shed
    now += 100;
    d.emit(300_000); // behind, but the last one was shown 150 ms ago: shown
    d.decodeQueueSize = 0;
    now += 10;
    d.emit(400_000); // the queue is empty: shown
    expect(calls.output.map((f) => f.timestamp)).toEqual([0, 300_000, 400_000]);
    expect(calls.shed).toBe(1);
    expect(late.close).toHaveBeenCalled();
  });

  it('drops what a replaced or closed decoder still puts out', async () => {
    const { decoder, calls } = setup();
    await decoder.configure(AVCC_A);
    const old = FakeDecoder.made[0]!;
    await decoder.configure(AVCC_B);
    const stale = old.emit(0);
    decoder.close();
    const closed = FakeDecoder.made[1]!.emit(0);
    expect(calls.output).toEqual([]);
    expect(stale.close).toHaveBeenCalled();
    expect(closed.close).toHaveBeenCalled();
  });

  describe('with a full queue', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('waits for room and fails with decoder_stalled after 5 s', async () => {
      const { decoder, platformDecoder } = setup();
      await decoder.configure(AVCC_A);
      platformDecoder().decodeQueueSize = 12;
      const waiting = decoder.decode(KEY, at(1));
      let settled = false;
      void waiting.then(
        () => (settled = true),
        () => (settled = true),
      );
      now += 1000;
      await vi.advanceTimersByTimeAsync(1000);
      expect(settled).toBe(false);
      platformDecoder().decodeQueueSize = 11;
      await vi.advanceTimersByTimeAsync(10);
      expect(await waiting).toBe('decoded');

      platformDecoder().decodeQueueSize = 12;
      const stalled = expect(decoder.decode(DELTA, at(2))).rejects.toThrow('decoder_stalled');
      now += 5001;
      await vi.advanceTimersByTimeAsync(10);
      await stalled;
    });
  });
});
