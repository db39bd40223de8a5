// The page's half of the phone's audio: checking the format and PCM records, holding back what
// the worklet has not yet taken, and turning little-endian floats into samples it can play.

export interface AudioFormat {
  rate: number;
  channels: 1 | 2;
}

export function parseAudioFormat(payload: Uint8Array): AudioFormat {
  if (payload.length !== 5) throw new Error('invalid_audio');
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  const rate = view.getUint32(0, true);
  const channels = view.getUint8(4);
  if (rate < 8000 || rate > 192000 || (channels !== 1 && channels !== 2)) throw new Error('invalid_audio');
  return { rate, channels };
}

/** Frames in a PCM record; its length must be a positive whole number of frames. */
export function pcmFrames(payload: Uint8Array, channels: number): number {
  const frameBytes = channels * 4;
  if (payload.length === 0 || payload.length % frameBytes !== 0) throw new Error('invalid_audio');
  return payload.length / frameBytes;
}

/** Samples ready for the worklet: non-finite values become silence, the rest is kept within ±1. */
export function pcmSamples(payload: Uint8Array): Float32Array {
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  const samples = new Float32Array(payload.length >> 2);
  for (let i = 0; i < samples.length; i++) {
    const value = view.getFloat32(i * 4, true);
    samples[i] = Number.isFinite(value) ? Math.max(-1, Math.min(1, value)) : 0;
  }
  return samples;
}

/** At most this much sound may be posted to the worklet and not yet taken by it. */
export const MAX_SECONDS_IN_FLIGHT = 0.35;

export class AudioInFlight {
  seconds = 0;

  /** Takes a block when it fits; answers false when it must be dropped. */
  admit(frames: number, rate: number): boolean {
    const seconds = frames / rate;
    if (this.seconds + seconds > MAX_SECONDS_IN_FLIGHT) return false;
    this.seconds += seconds;
    return true;
  }

  accepted(seconds: number): void {
    this.seconds = Math.max(0, this.seconds - seconds);
  }
}
