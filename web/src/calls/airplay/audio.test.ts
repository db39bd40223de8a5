import { describe, expect, it } from 'vitest';
import { AudioInFlight, parseAudioFormat, pcmFrames, pcmSamples } from './audio';

const format = (rate: number, channels: number, extra: number[] = []) => {
  const out = new Uint8Array(5 + extra.length);
  new DataView(out.buffer).setUint32(0, rate, true);
  out[4] = channels;
  out.set(extra, 5);
  return out;
};

describe('audio records', () => {
  it.each([
    [format(48000, 2), { rate: 48000, channels: 2 }],
    [format(44100, 1), { rate: 44100, channels: 1 }],
    [format(8000, 2), { rate: 8000, channels: 2 }],
    [format(192000, 2), { rate: 192000, channels: 2 }],
  ])('reads a format record', (payload, expected) => {
    expect(parseAudioFormat(payload)).toEqual(expected);
  });

  it.each([
    ['4 bytes', format(48000, 2).subarray(0, 4)],
    ['6 bytes', format(48000, 2, [0])],
    ['a rate under 8000', format(7999, 2)],
    ['a rate over 192000', format(192001, 2)],
    ['no channels', format(48000, 0)],
    ['3 channels', format(48000, 3)],
  ])('refuses a format record of %s', (_name, payload) => {
    expect(() => parseAudioFormat(payload)).toThrow('invalid_audio');
  });

  it.each([
    [1000, 2, 125],
    [1000, 1, 250],
  ])('counts %i bytes of %i-channel PCM as %i frames', (bytes, channels, frames) => {
    expect(pcmFrames(new Uint8Array(bytes), channels)).toBe(frames);
  });

  it.each([
    ['1002 bytes in stereo', 1002, 2],
    ['an empty block', 0, 2],
    ['6 bytes in mono', 6, 1],
  ])('refuses %s', (_name, bytes, channels) => {
    expect(() => pcmFrames(new Uint8Array(bytes), channels)).toThrow('invalid_audio');
  });

  it('turns little-endian floats into samples within ±1, silencing what is not a number', () => {
    const values = [0.5, -0.25, 2, -3, Number.NaN, Number.POSITIVE_INFINITY];
    const payload = new Uint8Array(values.length * 4);
    const view = new DataView(payload.buffer);
    values.forEach((v, i) => view.setFloat32(i * 4, v, true));
    expect([...pcmSamples(payload)]).toEqual([0.5, -0.25, 1, -1, 0, 0]);
  });

  it('holds back blocks beyond 0.35 s posted and not yet accepted', () => {
    const flight = new AudioInFlight();
    expect(flight.admit(9600, 48000)).toBe(true); // 0.2 s
    expect(flight.admit(7200, 48000)).toBe(true); // 0.35 s in all
    expect(flight.admit(1, 48000)).toBe(false);
    flight.accepted(0.2);
    expect(flight.admit(4800, 48000)).toBe(true);
    flight.accepted(5);
    expect(flight.seconds).toBe(0);
  });
});
