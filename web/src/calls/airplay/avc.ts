// What the player needs to know of H.264 in the mirroring stream: the decoder configuration
// record's codec string and NAL length size, whether a frame holds an IDR slice, and which frames
// of a long batch can be skipped to reach its last key frame.

import { AirPlayRecordKind, type AirPlayRecord } from './batch';

export interface AvcSummary {
  codec: string;
  nalLengthSize: number;
}

const hex = (byte: number | undefined) => (byte ?? 0).toString(16).padStart(2, '0');

export function avcSummary(avcc: Uint8Array): AvcSummary {
  if (avcc.length < 7 || avcc[0] !== 1) throw new Error('unsupported_codec');
  const nalLengthSize = ((avcc[4] ?? 0) & 3) + 1;
  if (nalLengthSize === 3) throw new Error('invalid_avcc');
  return { codec: `avc1.${hex(avcc[1])}${hex(avcc[2])}${hex(avcc[3])}`, nalLengthSize };
}

const IDR_SLICE = 5;

/** Walks the length-prefixed NAL units of one frame; a unit that does not fit is "invalid_nal". */
export function isKeyFrame(frame: Uint8Array, nalLengthSize: number): boolean {
  let key = false;
  let at = 0;
  while (at < frame.length) {
    if (at + nalLengthSize > frame.length) throw new Error('invalid_nal');
    let length = 0;
    for (let i = 0; i < nalLengthSize; i++) length = length * 256 + (frame[at + i] ?? 0);
    at += nalLengthSize;
    if (length === 0 || at + length > frame.length) throw new Error('invalid_nal');
    if (((frame[at] ?? 0) & 31) === IDR_SLICE) key = true;
    at += length;
  }
  return key;
}

/** A batch with this many frames has fallen behind and starts at its last key frame. */
export const CATCH_UP_FRAMES = 12;

/**
 * The index of the record before which every video frame may be skipped: the batch's last key
 * frame that no later configuration or gap invalidates, or -1 to keep every frame.
 */
export function catchUpStart(records: readonly AirPlayRecord[], nalLengthSize: number): number {
  let frames = 0;
  for (const record of records) if (record.kind === AirPlayRecordKind.video_frame) frames++;
  if (frames < CATCH_UP_FRAMES) return -1;

  let size = nalLengthSize;
  let lastKey = -1;
  records.forEach((record, index) => {
    if (record.kind === AirPlayRecordKind.avc_config) {
      lastKey = -1;
      try {
        size = avcSummary(record.payload).nalLengthSize;
      } catch {
        // The video pass meets this record too and reports it.
      }
    } else if (record.kind === AirPlayRecordKind.gap) {
      lastKey = -1;
    } else if (record.kind === AirPlayRecordKind.video_frame) {
      try {
        if (isKeyFrame(record.payload, size)) lastKey = index;
      } catch {
        // Passed over; the decoder reports a malformed frame when it gets there.
      }
    }
  });
  return lastKey;
}
