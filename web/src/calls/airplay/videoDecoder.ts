// H.264 mirroring frames through the platform's video decoder. Decoding waits for queue space
// instead of piling frames up, holds delta frames until a key frame after anything that broke the
// reference chain, falls back to software once, and sheds late frames when it is behind.

import { avcSummary, isKeyFrame } from './avc';

export type DecodeResult = 'decoded' | 'held' | 'unconfigured';

export interface AirPlayVideoDecoderCallbacks {
  output(frame: VideoFrame): void;
  failure(cause: string): void;
  queueDepth(depth: number): void;
  held(): void;
  shed(): void;
}

/** What the decoder uses of the platform; tests hand in their own. */
export interface DecoderPlatform {
  VideoDecoder: typeof VideoDecoder;
  EncodedVideoChunk: typeof EncodedVideoChunk;
  now(): number;
}

const MAX_QUEUE = 12;
const QUEUE_WAIT_MS = 5000;
const KEYFRAME_WAIT_MS = 5000;
const LATE_US = 100_000;
const SHOWN_RECENTLY_MS = 100;
const QUEUE_POLL_MS = 5;

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

function defaultPlatform(): DecoderPlatform {
  return { VideoDecoder, EncodedVideoChunk, now: () => performance.now() };
}

export class AirPlayVideoDecoder {
  private readonly platform: DecoderPlatform;
  private decoder: VideoDecoder | null = null;
  private config: VideoDecoderConfig | null = null;
  private avcc: Uint8Array | null = null;
  private lengthSize = 4;
  // The first submitted timestamp of the current stream; frame times are counted from it.
  private base: bigint | null = null;
  private needKey = true;
  private recoveryStart: number | null = null;
  private software = false;
  private stopped = false;
  private waits = new AbortController();
  private latestUs = 0;
  private lastShown = -Infinity;
  private readonly wakers = new Set<() => void>();

  constructor(
    private readonly callbacks: AirPlayVideoDecoderCallbacks,
    platform?: DecoderPlatform,
  ) {
    this.platform = platform ?? defaultPlatform();
  }

  get nalLengthSize(): number {
    return this.lengthSize;
  }

  get configured(): boolean {
    return this.config !== null;
  }

  async configure(avcc: Uint8Array): Promise<void> {
    const summary = avcSummary(avcc);
    if (this.avcc && sameBytes(this.avcc, avcc)) return;
    const description = avcc.slice();
    const config: VideoDecoderConfig = {
      codec: summary.codec,
      description,
      optimizeForLatency: true,
      hardwareAcceleration: this.software ? 'prefer-software' : 'prefer-hardware',
    };
    if (!(await this.supported(config))) {
      config.hardwareAcceleration = 'no-preference';
      if (!(await this.supported(config))) throw new Error('codec_unsupported');
    }
    if (this.stopped) return;
    this.avcc = description;
    this.lengthSize = summary.nalLengthSize;
    this.config = config;
    // A new stream may count its time from anywhere, lower than the last one included.
    this.base = null;
    this.replaceDecoder(config);
    this.needKey = true;
  }

  private async supported(config: VideoDecoderConfig): Promise<boolean> {
    try {
      return (await this.platform.VideoDecoder.isConfigSupported(config)).supported === true;
    } catch {
      return false;
    }
  }

  private replaceDecoder(config: VideoDecoderConfig): void {
    const old = this.decoder;
    this.decoder = null;
    if (old && old.state !== 'closed') old.close();
    const decoder: VideoDecoder = new this.platform.VideoDecoder({
      output: (frame) => this.onOutput(decoder, frame),
      error: (error) => this.onError(decoder, error),
    });
    this.decoder = decoder;
    decoder.configure(config);
  }

  async decode(frame: Uint8Array, timestamp: bigint): Promise<DecodeResult> {
    this.checkRecovery();
    if (!this.config) return 'unconfigured';
    const key = isKeyFrame(frame, this.lengthSize);
    await this.roomInQueue();
    if (this.stopped) return 'held';
    if (this.needKey && !key) {
      this.recoveryStart ??= this.platform.now();
      this.callbacks.held();
      return 'held';
    }
    const decoder = this.decoder;
    if (!decoder || decoder.state !== 'configured') return 'held';
    this.needKey = false;
    this.recoveryStart = null;
    this.base ??= timestamp;
    const offset = ((timestamp - this.base) * 1_000_000n) >> 32n;
    const micros = offset < 0n ? 0 : Number(offset);
    decoder.decode(new this.platform.EncodedVideoChunk({ type: key ? 'key' : 'delta', timestamp: micros, data: frame }));
    this.latestUs = micros;
    this.callbacks.queueDepth(decoder.decodeQueueSize);
    return 'decoded';
  }

  /** Frames were lost upstream: the next picture needs a key frame, and its clock may differ. */
  gap(): void {
    this.needKey = true;
    this.base = null;
    this.recoveryStart ??= this.platform.now();
  }

  /** Time in which no video arrived does not count against the key-frame deadline. */
  deferRecovery(ms: number): void {
    if (this.recoveryStart !== null && ms > 0) this.recoveryStart += ms;
  }

  checkRecovery(): void {
    if (this.recoveryStart !== null && this.platform.now() - this.recoveryStart > KEYFRAME_WAIT_MS) {
      throw new Error('keyframe_timeout');
    }
  }

  close(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.waits.abort();
    this.wake();
    const decoder = this.decoder;
    this.decoder = null;
    if (decoder && decoder.state !== 'closed') decoder.close();
  }

  private wake(): void {
    for (const waker of [...this.wakers]) waker();
  }

  // Waits while the platform decoder holds a full queue. Chromium before 106 has no "dequeue"
  // event, so outputs wake the wait and a short poll covers the rest.
  private async roomInQueue(): Promise<void> {
    const full = () => !this.stopped && (this.decoder?.decodeQueueSize ?? 0) >= MAX_QUEUE;
    if (!full()) return;
    const signal = this.waits.signal;
    const started = this.platform.now();
    await new Promise<void>((resolve, reject) => {
      let timer = 0;
      const check = () => {
        if (signal.aborted || !full()) {
          done();
          resolve();
        } else if (this.platform.now() - started > QUEUE_WAIT_MS) {
          done();
          reject(new Error('decoder_stalled'));
        }
      };
      const done = () => {
        window.clearInterval(timer);
        this.wakers.delete(check);
      };
      this.wakers.add(check);
      timer = window.setInterval(check, QUEUE_POLL_MS);
    });
  }

  private onOutput(source: VideoDecoder, frame: VideoFrame): void {
    this.wake();
    if (source !== this.decoder || this.stopped) {
      frame.close();
      return;
    }
    const now = this.platform.now();
    const behind = this.latestUs - frame.timestamp > LATE_US;
    if (source.decodeQueueSize > 0 && behind && now - this.lastShown < SHOWN_RECENTLY_MS) {
      frame.close();
      this.callbacks.shed();
      return;
    }
    this.lastShown = now;
    this.callbacks.output(frame);
  }

  private onError(source: VideoDecoder, _error: DOMException): void {
    if (source !== this.decoder || this.stopped) return;
    if (this.software || !this.config) {
      this.callbacks.failure('decoder_error');
      return;
    }
    this.software = true;
    this.needKey = true;
    this.recoveryStart ??= this.platform.now();
    // Pending waits were for the broken decoder; let them go on to the new one.
    this.waits.abort();
    this.wake();
    this.waits = new AbortController();
    this.config = { ...this.config, hardwareAcceleration: 'prefer-software' };
    try {
      this.replaceDecoder(this.config);
    } catch {
      this.callbacks.failure('decoder_error');
    }
  }
}
