// The phone's PCM on the audio thread: a short ring buffer that starts playing once 80 ms are
// queued, resamples by linear interpolation and nudges its speed to hold the queue near that
// target, so the sender's clock and the sound card's clock may drift apart without the queue
// growing or draining. Nothing here allocates while rendering.

const CAPACITY_SECONDS = 0.35;
const TARGET_SECONDS = 0.08;
const FADE_SECONDS = 0.005;
const DRIFT_GAIN = 0.02;
const DRIFT_LIMIT = 0.002;
const MIN_RATE = 8000;
const MAX_RATE = 192000;

export interface AirPlayPcmStats {
  underruns: number;
  dropped: number;
  bufferedMs: number;
}

export type AirPlayPcmNote = { acceptedSeconds: number } | AirPlayPcmStats;

export class AirPlayPcmProcessor {
  private rate: number;
  private capacity = 0;
  private target = 0;
  private left = new Float32Array(0);
  private right = new Float32Array(0);
  private read = 0;
  private count = 0;
  private phase = 0;
  private gain = 0;
  private started = false;
  private underruns = 0;
  private dropped = 0;
  private sinceStats = 0;
  private ended = false;

  constructor(
    private readonly outputRate: number,
    private readonly post: (note: AirPlayPcmNote) => void,
  ) {
    this.rate = outputRate;
    this.allocate(outputRate);
  }

  get bufferedFrames(): number {
    return this.count;
  }

  get running(): boolean {
    return !this.ended;
  }

  private allocate(rate: number): void {
    this.rate = rate;
    this.capacity = Math.ceil(rate * CAPACITY_SECONDS);
    this.target = Math.ceil(rate * TARGET_SECONDS);
    this.left = new Float32Array(this.capacity);
    this.right = new Float32Array(this.capacity);
    this.read = 0;
    this.count = 0;
    this.phase = 0;
    this.gain = 0;
    this.started = false;
  }

  message(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const message = data as { type?: unknown; rate?: unknown; samples?: unknown; channels?: unknown };
    if (message.type === 'stop') {
      this.ended = true;
    } else if (message.type === 'format') {
      const rate = message.rate;
      if (typeof rate === 'number' && Number.isFinite(rate) && rate >= MIN_RATE && rate <= MAX_RATE) this.allocate(rate);
    } else if (message.type === 'pcm') {
      const { samples, channels } = message;
      if (!(samples instanceof Float32Array) || (channels !== 1 && channels !== 2)) return;
      this.push(samples, channels);
    }
  }

  private push(samples: Float32Array, channels: 1 | 2): void {
    const frames = Math.floor(samples.length / channels);
    this.post({ acceptedSeconds: frames / this.rate });
    // A block longer than the whole buffer keeps only its newest part.
    const skipped = Math.max(0, frames - this.capacity);
    const incoming = frames - skipped;
    const discarded = Math.max(0, this.count + incoming - this.capacity);
    if (discarded > 0) {
      this.read = (this.read + discarded) % this.capacity;
      this.count -= discarded;
    }
    if (skipped + discarded > 0) {
      this.dropped += skipped + discarded;
      // The sound jumps here; fade back in rather than click.
      this.gain = 0;
    }
    let write = (this.read + this.count) % this.capacity;
    const last = channels - 1;
    for (let frame = skipped; frame < frames; frame++) {
      const at = frame * channels;
      this.left[write] = samples[at] ?? 0;
      this.right[write] = samples[at + last] ?? 0;
      write = write + 1 === this.capacity ? 0 : write + 1;
    }
    this.count += incoming;
  }

  /** Fills one render quantum; answers false once the processor has been told to stop. */
  render(outLeft: Float32Array, outRight: Float32Array): boolean {
    outLeft.fill(0);
    outRight.fill(0);
    if (this.ended) return false;
    const frames = outLeft.length;
    if (!this.started && this.count >= this.target) this.started = true;

    const drift = Math.max(-DRIFT_LIMIT, Math.min(DRIFT_LIMIT, ((this.count - this.target) / this.rate) * DRIFT_GAIN));
    const step = (this.rate / this.outputRate) * (1 + drift);
    const needed = Math.max(2, Math.ceil(step));
    const fadeIn = 1 / (this.outputRate * FADE_SECONDS);
    const fadeFrames = this.rate * FADE_SECONDS;

    for (let i = 0; i < frames && this.started; i++) {
      if (this.count < needed) {
        this.underruns++;
        this.started = false;
        this.gain = 0;
        break;
      }
      this.gain = Math.min(1, this.gain + fadeIn, this.count / fadeFrames);
      const next = this.read + 1 === this.capacity ? 0 : this.read + 1;
      const l0 = this.left[this.read] ?? 0;
      const r0 = this.right[this.read] ?? 0;
      outLeft[i] = (l0 + ((this.left[next] ?? 0) - l0) * this.phase) * this.gain;
      outRight[i] = (r0 + ((this.right[next] ?? 0) - r0) * this.phase) * this.gain;
      this.phase += step;
      const whole = Math.floor(this.phase);
      this.phase -= whole;
      this.read = (this.read + whole) % this.capacity;
      this.count -= whole;
    }

    this.sinceStats += frames;
    if (this.sinceStats >= this.outputRate) {
      this.sinceStats -= this.outputRate;
      this.post({ underruns: this.underruns, dropped: this.dropped, bufferedMs: (this.count / this.rate) * 1000 });
    }
    return true;
  }
}
