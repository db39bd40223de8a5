// One attachment to the service before its message is posted: direct for large files (or when
// asked), plain multipart otherwise or when the service has no direct route.

import { fetchWithTimeout } from '../../core/http/fetch';
import { apiBase } from '../../core/http/origin';
import { errorBody, serverErrorText } from '../../core/http/serverErrors';
import type { Attachment } from '../../core/records/message';
import { CHUNK_SIZE, DirectUnsupportedError, directUpload, readAttachment } from './directUpload';
import { makeUploadPreview, probeMediaMeta, type MediaMeta } from './media';
import { directTransport, uploadBase, uploadWithProgress, type Progress, type UploadScope } from './transport';

export const DIRECT_THRESHOLD = CHUNK_SIZE;

/** One worker on touch devices with a narrow screen or a coarse pointer, else two. */
export function chunkWorkers(): number {
  const touch = typeof navigator !== 'undefined' && navigator.maxTouchPoints > 0;
  const narrow = typeof matchMedia === 'function' && matchMedia('(max-width: 1100px), (pointer: coarse)').matches;
  return touch && narrow ? 1 : 2;
}

function combine(answer: Attachment, meta: MediaMeta | null): Attachment {
  const merged = { ...(meta ?? {}) };
  if (answer.meta?.previewVideoUrl) return { ...answer, meta: { ...merged, previewVideoUrl: answer.meta.previewVideoUrl } };
  return { ...answer, meta: merged };
}

export interface UploadOptions {
  onProgress?: Progress;
  quality?: string;
  forceDirect?: boolean;
  signal?: AbortSignal;
  /** Whose files these are: a channel's (the default) or a direct conversation's, by the other member's id. */
  scope?: UploadScope;
}

export async function uploadAttachment(channelId: string, file: File, options: UploadOptions = {}): Promise<Attachment> {
  const probe = probeMediaMeta(file);
  if (options.forceDirect || file.size >= DIRECT_THRESHOLD) {
    try {
      const direct: Parameters<typeof directUpload>[1] = {
        file, name: file.name, type: file.type || 'application/octet-stream', workers: chunkWorkers(),
      };
      if (options.quality !== undefined) direct.quality = options.quality;
      if (options.onProgress) direct.onProgress = options.onProgress;
      if (options.signal) direct.signal = options.signal;
      const answer = await directUpload(directTransport(channelId, options.scope), direct);
      return combine(answer, await probe);
    } catch (error) {
      if (!(error instanceof DirectUnsupportedError)) throw error;
    }
  }
  const preview = await makeUploadPreview(file);
  const form = new FormData();
  form.append('file', file);
  if (options.quality) form.append('quality', options.quality);
  if (preview) form.append('preview', preview.file);
  const url = `${apiBase()}${uploadBase(channelId, options.scope)}/attachments`;
  let raw: unknown;
  if (options.onProgress) {
    raw = await uploadWithProgress(url, form, options.onProgress, options.signal);
  } else {
    const init: RequestInit = { method: 'POST', credentials: 'include', body: form };
    if (options.signal) init.signal = options.signal;
    const response = await fetchWithTimeout(url, init, Infinity);
    if (!response.ok) throw new Error(serverErrorText((await errorBody(response)).error, 'apiErr.uploadFailed'));
    raw = await response.json();
  }
  return combine(readAttachment(raw), (await probe) ?? preview?.meta ?? null);
}
