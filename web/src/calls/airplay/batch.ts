// The byte format of one `read_native_airplay` answer: records of a 32-bit little-endian length
// followed by a kind byte, a 64-bit little-endian timestamp and the payload.

export const AirPlayRecordKind = {
  avc_config: 1,
  video_frame: 2,
  audio_format: 3,
  pcm: 4,
  source_ended: 5,
  receiver_error: 6,
  hevc_unsupported: 7,
  gap: 8,
} as const;

export type AirPlayRecordKind = (typeof AirPlayRecordKind)[keyof typeof AirPlayRecordKind];

export interface AirPlayRecord {
  kind: number;
  timestamp: bigint;
  /** A view into the batch; no copy is made. */
  payload: Uint8Array;
}

const HEADER_BYTES = 9;
const MAX_PAYLOAD_BYTES = 2 * 1024 * 1024;
const MAX_RECORD_BYTES = HEADER_BYTES + MAX_PAYLOAD_BYTES;

export const AirPlayBatchReader = {
  /** Splits a batch into its records; anything malformed is "invalid_packet". */
  read(body: ArrayBuffer | Uint8Array): AirPlayRecord[] {
    const bytes = body instanceof Uint8Array ? body : new Uint8Array(body);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const records: AirPlayRecord[] = [];
    let at = 0;
    while (at < bytes.byteLength) {
      if (at + 4 > bytes.byteLength) throw new Error('invalid_packet');
      const length = view.getUint32(at, true);
      at += 4;
      if (length < HEADER_BYTES || length > MAX_RECORD_BYTES || at + length > bytes.byteLength) {
        throw new Error('invalid_packet');
      }
      records.push({
        kind: view.getUint8(at),
        timestamp: view.getBigUint64(at + 1, true),
        payload: bytes.subarray(at + HEADER_BYTES, at + length),
      });
      at += length;
    }
    return records;
  },
};
