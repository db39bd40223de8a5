import { describe, expect, it } from 'vitest';
import { SYSTEM_AUDIO_CAPACITY, SystemAudioProcessor } from './systemAudio';

function setup() {
  const notes: string[] = [];
  const processor = new SystemAudioProcessor((n) => notes.push(n));
  const render = (frames: number) => {
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    processor.render(left, right);
    return { left: [...left], right: [...right] };
  };
  /** Interleaved frames: left holds the frame number, right its negation. */
  const block = (first: number, frames: number) => {
    const out = new Float32Array(frames * 2);
    for (let i = 0; i < frames; i++) {
      out[2 * i] = first + i;
      out[2 * i + 1] = -(first + i);
    }
    return out;
  };
  return { processor, notes, render, block };
}

describe('SystemAudioProcessor', () => {
  it('plays interleaved samples as left and right, then silence when empty', () => {
    const { processor, notes, render, block } = setup();
    processor.message(block(1, 3));
    expect(notes).toEqual(['accepted']);
    expect(render(5)).toEqual({ left: [1, 2, 3, 0, 0], right: [-1, -2, -3, 0, 0] });
  });

  it('drops the 920 oldest samples for a block of 1920 arriving at 23000, and still accepts it', () => {
    const { processor, notes, render, block } = setup();
    processor.message(block(0, 11500));
    processor.message(block(11500, 960));
    expect(notes).toEqual(['accepted', 'accepted']);
    expect(processor.buffered).toBe(SYSTEM_AUDIO_CAPACITY);
    const { left, right } = render(2);
    // 920 samples are 460 whole frames: the oldest frame left is number 460, still left on the left.
    expect(left).toEqual([460, 461]);
    expect(right).toEqual([-460, -461]);
  });

  it('keeps channels in place after many full-buffer drops', () => {
    const { processor, render, block } = setup();
    for (let b = 0; b < 20; b++) processor.message(block(b * 960, 960));
    const { left, right } = render(SYSTEM_AUDIO_CAPACITY / 2);
    expect(left.every((v, i) => right[i] === -v)).toBe(true);
    expect(left[0]).toBe(20 * 960 - SYSTEM_AUDIO_CAPACITY / 2);
  });

  it.each([
    // [case, block sizes in samples, samples in all, frames rendered after each block]
    ['blocks that end between the samples of a frame, past a full buffer', [1001, 1001, 1001], 30_000, 1],
    ['a frame split across blocks while the buffer runs dry', [3, 3, 1, 5], 60, 3],
  ])('keeps left and right apart for %s', (_name, sizes, total, frames) => {
    const { processor, render } = setup();
    // One interleaved stream (frame n: n on the left, -n on the right) cut into odd-sized blocks.
    let sample = 0;
    const stream = () => (sample % 2 === 0 ? sample / 2 + 1 : -((sample - 1) / 2 + 1));
    const played: { left: number[]; right: number[] } = { left: [], right: [] };
    while (sample < total) {
      for (const size of sizes) {
        const block = new Float32Array(size);
        for (let i = 0; i < size; i++, sample++) block[i] = stream();
        processor.message(block);
        const out = render(frames);
        played.left.push(...out.left);
        played.right.push(...out.right);
      }
    }
    const rest = render(SYSTEM_AUDIO_CAPACITY);
    played.left.push(...rest.left);
    played.right.push(...rest.right);
    expect(played.left.every((v, i) => v >= 0 && played.right[i] === -v)).toBe(true);
    expect(played.left.filter((v) => v > 0).length).toBeGreaterThan(2);
  });

  it('ignores messages that are not float arrays', () => {
    const { processor, notes } = setup();
    processor.message([0.5, 0.5]);
    processor.message('samples');
    expect(processor.buffered).toBe(0);
    expect(notes).toEqual([]);
  });
});
