// The browser side of uploads: JSON control calls through the HTTP layer's fetch, and raw or
// multipart bodies through XMLHttpRequest, the one browser request that reports upload progress.

import { ServiceError } from '../../core/http/errors';
import { fetchWithTimeout, sleep } from '../../core/http/fetch';
import { apiBase, isDesktopMode } from '../../core/http/origin';
import { errorBody, serverErrorText } from '../../core/http/serverErrors';
import { bearerHeaders } from '../../core/http/session';
import { translate } from '../../core/http/translate';
import { UploadAbortedError, type DirectTransport, type SliceAnswer } from './directUpload';

const CONTROL_TIMEOUT_MS = 30_000;

export type UploadScope = 'channel' | 'dm';

/** The path files of a channel or of a conversation are uploaded below. */
export function uploadBase(id: string, scope: UploadScope = 'channel'): string {
  return `${scope === 'dm' ? '/dm' : '/channels'}/${encodeURIComponent(id)}`;
}

export function directTransport(channelId: string, scope?: UploadScope): DirectTransport {
  const base = `${apiBase()}${uploadBase(channelId, scope)}/attachments/direct`;
  return {
    async control(step, body) {
      const response = await fetchWithTimeout(`${base}/${step}`, {
        method: 'POST',
        credentials: 'include',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }, CONTROL_TIMEOUT_MS);
      if (!response.ok) {
        const error = await errorBody(response);
        throw new ServiceError(serverErrorText(error.error, 'apiErr.uploadFailed'), response.status, typeof error.error === 'string' ? error.error : undefined);
      }
      if (response.status === 204) return null;
      return response.json().catch(() => null);
    },
    putSlice: (url, slice, onSent, signal) => putSlice(url, slice, onSent, signal),
    sleep,
  };
}

function putSlice(url: string, slice: Blob, onSent: (bytes: number) => void, signal?: AbortSignal): Promise<SliceAnswer> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', url);
    // The signed address is the credential; cookies and the bearer stay home.
    xhr.withCredentials = false;
    xhr.upload.onprogress = (event) => onSent(event.loaded);
    xhr.onload = () => resolve({ status: xhr.status, etag: xhr.getResponseHeader('ETag') });
    xhr.onerror = () => reject(new Error('network'));
    xhr.onabort = () => reject(new UploadAbortedError());
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(slice);
  });
}

export type Progress = (percent: number, sent: number, total: number) => void;

/** POSTs a form with progress; 100 is reported only once the service has answered with success. */
export function uploadWithProgress(url: string, form: FormData, onProgress?: Progress, signal?: AbortSignal): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.withCredentials = true;
    xhr.responseType = 'text';
    if (isDesktopMode()) for (const [name, value] of Object.entries(bearerHeaders())) xhr.setRequestHeader(name, value);
    let lastTotal = 0;
    let lastSent = 0;
    xhr.upload.onprogress = (event) => {
      if (!event.lengthComputable || event.total <= 0) return;
      lastTotal = event.total;
      lastSent = event.loaded;
      onProgress?.(Math.min(99, Math.round((event.loaded / event.total) * 100)), event.loaded, event.total);
    };
    xhr.onload = () => {
      let body: unknown = null;
      try {
        body = xhr.responseText ? JSON.parse(xhr.responseText) : null;
      } catch {
        body = null;
      }
      if (xhr.status >= 200 && xhr.status < 300) {
        onProgress?.(100, lastSent, lastTotal || lastSent);
        resolve(body);
        return;
      }
      const code = (body as { error?: unknown } | null)?.error;
      reject(new ServiceError(serverErrorText(code, 'apiErr.uploadFailed'), xhr.status, typeof code === 'string' ? code : undefined));
    };
    xhr.onerror = () => reject(new Error(translate('apiErr.uploadFailed')));
    xhr.onabort = () => reject(new UploadAbortedError());
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(form);
  });
}
