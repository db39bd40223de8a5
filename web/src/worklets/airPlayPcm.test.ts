import { describe, expect, it } from 'vitest';
import { AirPlayPcmProcessor, type AirPlayPcmNote } from './airPlayPcm';

const QUANTUM = 128;

function setup(outputRate = 48000) {
  const notes: AirPlayPcmNote[] = [];
  const processor = new AirPlayPcmProcessor(outputRate, (n) => notes.push(n));
  const left = new Float32Array(QUANTUM);
  const right = new Float32Array(QUANTUM);
  const render = (quanta = 1) => {
    const outL: number[] = [];
    const outR: number[] = [];
    for (let q = 0; q < quanta; q++) {
      processor.render(left, right);
      outL.push(...left);
      outR.push(...right);
    }
    return { left: outL, right: outR };
  };
  /** Pushes `frames` stereo frames; left holds `value(i)`, right its negation. */
  const push = (frames: number, value: (i: number) => number = () => 0.5) => {
    const samples = new Float32Array(frames * 2);
    for (let i = 0; i < frames; i++) {
      samples[2 * i] = value(i);
      samples[2 * i + 1] = -value(i);
    }
    processor.message({ type: 'pcm', samples, channels: 2 });
  };
  const stats = () => notes.filter((n): n is Exclude<AirPlayPcmNote, { acceptedSeconds: number }> => 'dropped' in n);
  return { processor, notes, render, push, stats };
}

describe('AirPlayPcmProcessor', () => {
  it('stays silent until 80 ms are buffered, then fades in over 5 ms', () => {
    const { processor, render, push } = setup();
    push(3839);
    expect(render().left.every((v) => v === 0)).toBe(true);
    expect(processor.bufferedFrames).toBe(3839);
    push(1);
    const { left, right } = render(2);
    const fade = 1 / 240;
    expect(left[0]).toBeCloseTo(0.5 * fade, 6);
    expect(left[119]).toBeCloseTo(0.5 * 120 * fade, 5);
    expect(left[250]).toBeCloseTo(0.5, 6);
    expect(right[250]).toBeCloseTo(-0.5, 6);
    // Below the target the step is a hair under one frame.
    expect(processor.bufferedFrames).toBeGreaterThanOrEqual(3840 - 256);
    expect(processor.bufferedFrames).toBeLessThanOrEqual(3840 - 255);
  });

  it('answers each block with the seconds it accepted', () => {
    const { notes, push, processor } = setup();
    push(960);
    processor.message({ type: 'format', rate: 44100 });
    push(441);
    expect(notes).toEqual([{ acceptedSeconds: 0.02 }, { acceptedSeconds: 0.01 }]);
  });

  it('interpolates between frames when the sender runs at another rate', () => {
    const { processor, render, push } = setup(48000);
    processor.message({ type: 'format', rate: 24000 });
    // A ramp: frame i holds i / 10000, so halfway between frames is exact.
    push(2000, (i) => i / 10000);
    const { left } = render(4);
    // Step 0.5 (a little more for the drift correction): every other output lands between frames.
    const settled = left.slice(300, 302);
    expect(settled[1]! - settled[0]!).toBeCloseTo(0.5 / 10000, 6);
  });

  it.each([
    // [buffered frames when rendering starts, frames consumed by 1280 output frames]
    ['at the target: no correction', 3840, 1280],
    ['50 ms above the target: 0.1 % faster', 3840 + 2400, 1281],
    ['a full buffer: at most 0.2 % faster', 16800, 1282],
  ])('corrects drift %s', (_name, buffered, consumed) => {
    const { processor, render, push } = setup();
    push(buffered);
    // The correction follows the buffer; keep it where it started by topping it up each quantum.
    let taken = 0;
    for (let q = 0; q < 10; q++) {
      const before = processor.bufferedFrames;
      render();
      const used = before - processor.bufferedFrames;
      taken += used;
      push(used);
    }
    expect(taken).toBe(consumed);
  });

  it('counts an underrun, falls silent and waits for the start buffer again', () => {
    const { processor, render, push, stats } = setup();
    push(3840);
    const played = render(32); // 4096 output frames for 3840 buffered
    const end = played.left.findIndex((v, i) => i > 0 && v === 0);
    expect(end).toBeGreaterThanOrEqual(3838);
    expect(end).toBeLessThan(3850);
    expect(played.left.slice(end).every((v) => v === 0)).toBe(true);
    expect(processor.bufferedFrames).toBeLessThan(2);
    push(1000);
    expect(render(8).left.every((v) => v === 0)).toBe(true);
    push(3000);
    expect(render().left.some((v) => v !== 0)).toBe(true);
    render(375);
    expect(stats().at(-1)?.underruns).toBe(2);
  });

  it('fades out over the last 5 ms as the buffer runs dry', () => {
    const { render, push } = setup();
    push(3840);
    const { left } = render(32);
    const end = left.findIndex((v, i) => i > 0 && v === 0);
    // The gain follows the frames left: at most n / 240 with n frames to go.
    expect(left[end - 1]).toBeLessThan(0.5 * (4 / 240));
    expect(left[end - 120]).toBeLessThan(0.5 * (124 / 240));
    expect(left[end - 300]).toBeCloseTo(0.5, 6);
  });

  it('discards the oldest frames when full, counts them and fades in again', () => {
    const { processor, render, push, stats } = setup();
    push(16800, (i) => i / 100000);
    render(10);
    const bufferedBefore = processor.bufferedFrames;
    push(2000, () => 0.9);
    expect(processor.bufferedFrames).toBe(16800);
    const { left } = render(375);
    // The gain restarted from 0 after the drop.
    expect(Math.abs(left[0]!)).toBeLessThan(0.01);
    // The oldest frames were dropped: playing resumed further along the ramp than it stopped.
    const expectedStart = (1282 + (bufferedBefore + 2000 - 16800)) / 100000;
    expect(left[240]).toBeGreaterThan(expectedStart);
    expect(stats().at(-1)?.dropped).toBe(bufferedBefore + 2000 - 16800);
  });

  it('keeps only the newest part of a block longer than the buffer', () => {
    const { processor, render, push, stats } = setup();
    push(20000, (i) => (i < 3200 ? 0.1 : 0.7));
    expect(processor.bufferedFrames).toBe(16800);
    const { left } = render(375);
    expect(left[300]).toBeCloseTo(0.7, 6);
    expect(stats()).toHaveLength(1);
    expect(stats()[0]?.dropped).toBe(3200);
  });

  it('re-sizes for a new rate: 350 ms of buffer and an 80 ms start at 44100 Hz', () => {
    const { processor, render, push } = setup();
    push(3000);
    processor.message({ type: 'format', rate: 44100 });
    expect(processor.bufferedFrames).toBe(0);
    push(20000);
    expect(processor.bufferedFrames).toBe(Math.ceil(44100 * 0.35));
    processor.message({ type: 'format', rate: 44100 });
    push(3527);
    expect(render().left.every((v) => v === 0)).toBe(true);
    push(1);
    expect(render().left.some((v) => v !== 0)).toBe(true);
  });

  it.each([
    ['a rate under 8000', { type: 'format', rate: 7999 }],
    ['a rate that is no number', { type: 'format', rate: '48000' }],
    ['PCM of three channels', { type: 'pcm', samples: new Float32Array(6), channels: 3 }],
    ['PCM that is no float array', { type: 'pcm', samples: [0.5, 0.5], channels: 2 }],
    ['an unknown message', { type: 'volume' }],
  ])('ignores %s', (_name, message) => {
    const { processor, notes, push } = setup();
    push(100);
    notes.length = 0;
    processor.message(message);
    expect(processor.bufferedFrames).toBe(100);
    expect(notes).toEqual([]);
  });

  it('plays mono on both channels', () => {
    const { processor, render } = setup();
    processor.message({ type: 'pcm', samples: new Float32Array(3840).fill(0.25), channels: 1 });
    const { left, right } = render(3);
    expect(left[300]).toBeCloseTo(0.25, 6);
    expect(right[300]).toBeCloseTo(0.25, 6);
  });

  it('reports once per second of output and ends on "stop"', () => {
    const { processor, render, push, stats } = setup();
    push(4800);
    render(374);
    expect(stats()).toHaveLength(0);
    render(1);
    expect(stats()).toHaveLength(1);
    expect(stats()[0]).toMatchObject({ underruns: 1, dropped: 0 });
    expect(stats()[0]?.bufferedMs).toBeLessThan(0.05);
    processor.message({ type: 'stop' });
    expect(processor.render(new Float32Array(QUANTUM), new Float32Array(QUANTUM))).toBe(false);
  });
});
