// The computer's sound on the audio thread: interleaved stereo blocks from the native capture go
// into a 250 ms queue and come out as left and right. When the queue is full the oldest whole
// frames make room, and only whole frames are played, so left and right never trade places.

export const SYSTEM_AUDIO_CAPACITY = 24_000;

export class SystemAudioProcessor {
  private readonly samples = new Float32Array(SYSTEM_AUDIO_CAPACITY);
  private read = 0;
  private count = 0;

  constructor(private readonly post: (note: 'accepted') => void) {}

  get buffered(): number {
    return this.count;
  }

  message(data: unknown): void {
    if (!(data instanceof Float32Array)) return;
    const capacity = SYSTEM_AUDIO_CAPACITY;
    for (let i = 0; i < data.length; i++) {
      if (this.count === capacity) {
        this.read = (this.read + 2) % capacity;
        this.count -= 2;
      }
      this.samples[(this.read + this.count) % capacity] = data[i] ?? 0;
      this.count++;
    }
    this.post('accepted');
  }

  // Only whole frames are played: a block may end between the left and right sample of a frame,
  // and its right sample arrives with the next block.
  render(outLeft: Float32Array, outRight: Float32Array): void {
    for (let i = 0; i < outLeft.length; i++) {
      const whole = this.count >= 2;
      outLeft[i] = whole ? this.take() : 0;
      outRight[i] = whole ? this.take() : 0;
    }
  }

  private take(): number {
    if (this.count === 0) return 0;
    const value = this.samples[this.read] ?? 0;
    this.read = this.read + 1 === SYSTEM_AUDIO_CAPACITY ? 0 : this.read + 1;
    this.count--;
    return value;
  }
}
