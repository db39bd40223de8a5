import { describe, expect, it } from 'vitest';
import { avcSummary, catchUpStart, isKeyFrame } from './avc';
import { AirPlayRecordKind, type AirPlayRecord } from './batch';

const avcc = (profile: number, compat: number, level: number, lengthByte: number, version = 1) =>
  new Uint8Array([version, profile, compat, level, lengthByte, 0xe1, 0]);

describe('avcSummary', () => {
  it.each([
    [avcc(0x64, 0x00, 0x1f, 0xff), 'avc1.64001f', 4],
    [avcc(0x42, 0xc0, 0x1e, 0xfc), 'avc1.42c01e', 1],
    [avcc(0x4d, 0x40, 0x28, 0xfd), 'avc1.4d4028', 2],
  ])('reads the codec string and NAL length size', (record, codec, nalLengthSize) => {
    expect(avcSummary(record)).toEqual({ codec, nalLengthSize });
  });

  it.each([
    ['shorter than 7 bytes', new Uint8Array([1, 0x64, 0, 0x1f, 0xff, 0xe1]), 'unsupported_codec'],
    ['a version other than 1', avcc(0x64, 0, 0x1f, 0xff, 2), 'unsupported_codec'],
    ['a NAL length size of 3', avcc(0x64, 0, 0x1f, 0xfe), 'invalid_avcc'],
  ])('refuses %s', (_name, record, error) => {
    expect(() => avcSummary(record)).toThrow(error);
  });
});

/** A frame of NAL units, each given as its bytes, prefixed with lengths of `size` bytes. */
function frame(size: number, ...units: number[][]): Uint8Array {
  const out: number[] = [];
  for (const unit of units) {
    for (let i = size - 1; i >= 0; i--) out.push((unit.length >> (8 * i)) & 255);
    out.push(...unit);
  }
  return new Uint8Array(out);
}

const IDR = [0x65, 0x88, 0x84];
const SLICE = [0x41, 0x9a, 0x02];
const SEI = [0x06, 0x05, 0x01];

describe('isKeyFrame', () => {
  it.each([
    ['an IDR slice', frame(4, IDR), 4, true],
    ['a non-IDR slice', frame(4, SLICE), 4, false],
    ['SEI before an IDR slice', frame(4, SEI, IDR), 4, true],
    ['two-byte lengths', frame(2, SEI, IDR), 2, true],
    ['one-byte lengths', frame(1, SLICE, SLICE), 1, false],
    ['an empty frame', new Uint8Array(0), 4, false],
  ])('%s', (_name, bytes, size, key) => {
    expect(isKeyFrame(bytes, size)).toBe(key);
  });

  it.each([
    ['a zero length', new Uint8Array([0, 0, 0, 0, 0x65])],
    ['a unit longer than the frame', new Uint8Array([0, 0, 0, 9, 0x65, 0x88])],
    ['a length cut short', new Uint8Array([0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0])],
  ])('refuses %s as invalid_nal', (_name, bytes) => {
    expect(() => isKeyFrame(bytes, 4)).toThrow('invalid_nal');
  });
});

const rec = (kind: number, payload: Uint8Array = new Uint8Array(0)): AirPlayRecord => ({ kind, timestamp: 0n, payload });
const key = () => rec(AirPlayRecordKind.video_frame, frame(4, IDR));
const delta = () => rec(AirPlayRecordKind.video_frame, frame(4, SLICE));
const frames = (n: number, keyAt: number[]) => Array.from({ length: n }, (_, i) => (keyAt.includes(i) ? key() : delta()));

describe('catchUpStart', () => {
  it.each([
    // [name, records, first record kept (-1: all)]
    ['20 frames whose last key frame is the 15th', frames(20, [0, 14]), 14],
    ['11 frames: too few to catch up', frames(11, [5]), -1],
    ['12 frames with a key frame', frames(12, [3]), 3],
    ['12 frames without a key frame', frames(12, []), -1],
    ['a gap after the last key frame', [...frames(12, [4]), rec(AirPlayRecordKind.gap), delta()], -1],
    ['a key frame after a gap', [...frames(12, [2]), rec(AirPlayRecordKind.gap), key(), delta()], 13],
    ['a configuration after the last key frame', [...frames(12, [4]), rec(AirPlayRecordKind.avc_config, avcc(0x64, 0, 0x1f, 0xff))], -1],
    ['a malformed frame is passed over', [...frames(12, [6]), rec(AirPlayRecordKind.video_frame, new Uint8Array([0, 0, 0, 9]))], 6],
    ['audio records do not count as frames', [...frames(11, [5]), rec(AirPlayRecordKind.pcm, new Uint8Array(8))], -1],
  ])('%s', (_name, records, expected) => {
    expect(catchUpStart(records, 4)).toBe(expected);
  });

  it('reads frames after a configuration in its NAL length size', () => {
    const twoByteKey = rec(AirPlayRecordKind.video_frame, frame(2, IDR));
    const records = [rec(AirPlayRecordKind.avc_config, avcc(0x64, 0, 0x1f, 0xfd)), ...frames(12, []), twoByteKey];
    // In 4-byte form the 2-byte frame would be malformed; read as 2-byte it is the key frame.
    expect(catchUpStart(records, 4)).toBe(13);
  });
});
