// The direct, resumable upload of large files: the service hands out one signed address per part
// and the client sends the parts itself, at most two at a time. The part plan is ours: it is
// computed from the file's size and the chunk size, and a service that announces a different
// number of parts is not followed, because following it could "complete" a file that was only
// partly sent.

import { RequestAbortedError, ServiceError } from '../../core/http/errors';
import { translate } from '../../core/http/translate';
import type { Attachment } from '../../core/records/message';

export const CHUNK_SIZE = 8 * 1024 * 1024;
export const PART_ATTEMPTS = 3;
export const PART_PAUSES_MS = [350, 900] as const;

export interface DirectInitAnswer {
  key: string;
  uploadId: string;
  partCount?: number;
  chunkSize?: number;
}

export interface PartResult {
  partNumber: number;
  etag: string;
}

export interface SliceAnswer {
  status: number;
  etag: string | null;
}

/** What the protocol needs from the network; the browser's version is in `transport.ts`. */
export interface DirectTransport {
  /** A JSON POST under the channel's direct path; 501 must surface as a ServiceError with that status. */
  control(step: 'init' | 'part' | 'complete' | 'abort', body: Record<string, unknown>): Promise<unknown>;
  /** A PUT of raw bytes to a signed address, without credentials. Throws on a network failure. */
  putSlice(url: string, slice: Blob, onSent: (bytes: number) => void, signal?: AbortSignal): Promise<SliceAnswer>;
  sleep(ms: number): Promise<void>;
}

export interface PartRange {
  partNumber: number;
  start: number;
  end: number;
}

export class DirectUnsupportedError extends Error {
  constructor() {
    super('direct upload not supported');
    this.name = 'DirectUnsupportedError';
  }
}

export class UploadAbortedError extends Error {
  constructor() {
    super(translate('apiErr.uploadAborted'));
    this.name = 'UploadAbortedError';
  }
}

const uploadFailed = () => new Error(translate('apiErr.uploadFailed'));
const isAbort = (error: unknown) => error instanceof UploadAbortedError || error instanceof RequestAbortedError;

/**
 * The parts of a file: ranges of `chunk` bytes (the service may raise the chunk, never lower it)
 * that together cover every byte. A service count that is missing or 0 leaves ours; any other
 * count that differs from ours is refused (null).
 */
export function planParts(size: number, answer: Pick<DirectInitAnswer, 'partCount' | 'chunkSize'>): PartRange[] | null {
  const offered = typeof answer.chunkSize === 'number' && Number.isFinite(answer.chunkSize) ? answer.chunkSize : CHUNK_SIZE;
  const chunk = Math.max(CHUNK_SIZE, Math.floor(offered));
  const count = Math.max(1, Math.ceil(size / chunk));
  const theirs = answer.partCount;
  if (typeof theirs === 'number' && theirs !== 0 && theirs !== count) return null;
  if (theirs !== undefined && theirs !== null && typeof theirs !== 'number') return null;
  const parts: PartRange[] = [];
  for (let i = 0; i < count; i++) parts.push({ partNumber: i + 1, start: i * chunk, end: Math.min(size, (i + 1) * chunk) });
  return parts;
}

/** True when the ranges follow each other from byte 0 to the end without a gap or overlap. */
export function coversFile(parts: readonly PartRange[], size: number): boolean {
  let next = 0;
  for (const part of parts) {
    if (part.start !== next || part.end < part.start) return false;
    next = part.end;
  }
  return next === size;
}

export function readInit(raw: unknown): DirectInitAnswer {
  const o = (raw ?? {}) as Record<string, unknown>;
  if (typeof o.key !== 'string' || typeof o.uploadId !== 'string' || !o.key || !o.uploadId) throw uploadFailed();
  const answer: DirectInitAnswer = { key: o.key, uploadId: o.uploadId };
  if (o.partCount !== undefined && o.partCount !== null) answer.partCount = o.partCount as number;
  if (typeof o.chunkSize === 'number') answer.chunkSize = o.chunkSize;
  return answer;
}

export interface DirectOptions {
  file: Blob & { name?: string };
  name: string;
  type: string;
  quality?: string;
  workers: number;
  onProgress?: (percent: number, sent: number, total: number) => void;
  signal?: AbortSignal;
}

/** Runs the protocol; DirectUnsupportedError when the service answers 501 to `init`. */
export async function directUpload(transport: DirectTransport, options: DirectOptions): Promise<Attachment> {
  const { file, name, type } = options;
  const size = file.size;
  let init: DirectInitAnswer;
  try {
    init = readInit(await transport.control('init', { name, type, size, quality: options.quality ?? '', chunkSize: CHUNK_SIZE }));
  } catch (error) {
    if (error instanceof ServiceError && error.status === 501) throw new DirectUnsupportedError();
    throw error;
  }
  const session = { key: init.key, uploadId: init.uploadId };
  try {
    const parts = planParts(size, init);
    if (!parts || !coversFile(parts, size)) throw uploadFailed();
    const sent = new Array<number>(parts.length).fill(0);
    const report = () => {
      const overall = Math.min(size, sent.reduce((a, b) => a + b, 0));
      options.onProgress?.(Math.min(99, size > 0 ? Math.round((overall / size) * 100) : 0), overall, size);
    };
    const results = new Array<PartResult | undefined>(parts.length);
    let nextIndex = 0;
    let failed: unknown = null;
    const worker = async () => {
      while (failed === null && nextIndex < parts.length) {
        const index = nextIndex++;
        const part = parts[index]!;
        try {
          results[index] = await sendPart(transport, session, part, file.slice(part.start, part.end), (bytes) => {
            sent[index] = bytes;
            report();
          }, options.signal);
          sent[index] = part.end - part.start;
          report();
        } catch (error) {
          failed ??= error;
        }
      }
    };
    const workers = Math.max(1, Math.min(options.workers, parts.length));
    await Promise.all(Array.from({ length: workers }, worker));
    if (failed !== null) throw failed;
    const done = results.filter((r): r is PartResult => r !== undefined);
    // Nothing completes unless every part of the plan came back with its tag.
    if (done.length !== parts.length) throw uploadFailed();
    const answer = await transport.control('complete', { ...session, name, type, size, quality: options.quality ?? '', parts: done });
    const attachment = readAttachment(answer);
    options.onProgress?.(100, size, size);
    return attachment;
  } catch (error) {
    await transport.control('abort', session).catch(() => undefined);
    if (options.signal?.aborted) throw new UploadAbortedError();
    throw error;
  }
}

async function sendPart(
  transport: DirectTransport,
  session: { key: string; uploadId: string },
  part: PartRange,
  slice: Blob,
  onSent: (bytes: number) => void,
  signal?: AbortSignal,
): Promise<PartResult> {
  const address = (await transport.control('part', { ...session, partNumber: part.partNumber })) as { url?: unknown } | null;
  const url = typeof address?.url === 'string' ? address.url : '';
  if (!url) throw uploadFailed();
  for (let attempt = 0; attempt < PART_ATTEMPTS; attempt++) {
    if (signal?.aborted) throw new UploadAbortedError();
    try {
      const answer = await transport.putSlice(url, slice, onSent, signal);
      if (answer.status >= 200 && answer.status < 300 && answer.etag) return { partNumber: part.partNumber, etag: answer.etag };
    } catch (error) {
      if (signal?.aborted || isAbort(error)) throw new UploadAbortedError();
    }
    onSent(0);
    const pause = PART_PAUSES_MS[attempt];
    if (pause !== undefined && attempt < PART_ATTEMPTS - 1) await transport.sleep(pause);
  }
  throw uploadFailed();
}

export function readAttachment(raw: unknown): Attachment {
  const o = (raw ?? {}) as Record<string, unknown>;
  if (typeof o.url !== 'string' || o.url === '') throw uploadFailed();
  const out: Attachment = { url: o.url };
  if (typeof o.previewUrl === 'string' && o.previewUrl) out.previewUrl = o.previewUrl;
  if (typeof o.name === 'string') out.name = o.name;
  if (typeof o.type === 'string') out.type = o.type;
  if (typeof o.size === 'number') out.size = o.size;
  if (o.meta && typeof o.meta === 'object') out.meta = o.meta as Attachment['meta'];
  return out;
}
