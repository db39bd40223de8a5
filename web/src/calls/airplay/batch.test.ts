import { describe, expect, it } from 'vitest';
import { AirPlayBatchReader, AirPlayRecordKind } from './batch';

function record(kind: number, timestamp: bigint, payload: number[]): number[] {
  const out = new Uint8Array(13 + payload.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, 9 + payload.length, true);
  view.setUint8(4, kind);
  view.setBigUint64(5, timestamp, true);
  out.set(payload, 13);
  return [...out];
}

const bytes = (...parts: number[][]) => new Uint8Array(parts.flat());

describe('AirPlayBatchReader', () => {
  it('splits a batch into its records with kind, 64-bit timestamp and payload', () => {
    const big = 0xfedc_ba98_7654_3210n;
    const records = AirPlayBatchReader.read(
      bytes(
        record(AirPlayRecordKind.avc_config, 0n, [1, 0x64, 0, 0x1f, 0xff, 0xe1, 0]),
        record(AirPlayRecordKind.video_frame, big, [0, 0, 0, 1, 0x65]),
        record(AirPlayRecordKind.audio_format, 0n, [0x80, 0xbb, 0, 0, 2]),
        record(AirPlayRecordKind.pcm, 0n, [0, 0, 0x80, 0x3f]),
        record(AirPlayRecordKind.source_ended, 0n, []),
        record(AirPlayRecordKind.gap, 0n, []),
      ).buffer,
    );
    expect(records.map((r) => [r.kind, r.timestamp, [...r.payload]])).toEqual([
      [1, 0n, [1, 0x64, 0, 0x1f, 0xff, 0xe1, 0]],
      [2, big, [0, 0, 0, 1, 0x65]],
      [3, 0n, [0x80, 0xbb, 0, 0, 2]],
      [4, 0n, [0, 0, 0x80, 0x3f]],
      [5, 0n, []],
      [8, 0n, []],
    ]);
  });

  it('reads an empty body as an empty batch', () => {
    expect(AirPlayBatchReader.read(new ArrayBuffer(0))).toEqual([]);
  });

  it('reads a batch that is a view into a larger buffer', () => {
    const whole = bytes([9, 9, 9], record(4, 7n, [1, 2, 3, 4]));
    const [only] = AirPlayBatchReader.read(whole.subarray(3));
    expect(only?.timestamp).toBe(7n);
    expect([...(only?.payload ?? [])]).toEqual([1, 2, 3, 4]);
  });

  const oversize = (() => {
    const head = new Uint8Array(13);
    new DataView(head.buffer).setUint32(0, 2_097_162, true);
    return [...head];
  })();

  it.each([
    ['a length cut short', bytes(record(5, 0n, []), [9, 0])],
    ['a record running past the end', bytes(record(2, 0n, [0, 0, 0, 1, 0x65])).subarray(0, 15)],
    ['a length under the header size', bytes([8, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0])],
    ['a length over the largest record', bytes(oversize)],
  ])('refuses %s as invalid_packet', (_name, body) => {
    expect(() => AirPlayBatchReader.read(body)).toThrow('invalid_packet');
  });
});
