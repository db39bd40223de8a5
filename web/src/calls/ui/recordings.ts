// The server's recordings: the REST calls of the library and its list rules, and the one place a
// playback or download address from the service is turned into something the page may load.

import { defineCall, path, runCall } from '../../core/api';
import { serviceOrigin } from '../../core/http/origin';
import { int, isObject, list, str } from '../../core/records/fields';

export type LibraryStatus = 'requesting_consent' | 'recording' | 'paused' | 'processing' | 'ready' | 'failed' | 'cancelled' | 'deleted';

export interface Recording {
  id: string;
  title: string;
  status: LibraryStatus | string;
  durationMs: number;
  size: number;
  requestedAt: string;
  createdAt: string;
  initiatedBy: string;
}

export const TITLE_MAX = 120;

function recordingOf(raw: unknown): Recording | null {
  if (!isObject(raw) || typeof raw.id !== 'string' || raw.id === '') return null;
  return {
    id: raw.id,
    title: str(raw.title),
    status: str(raw.status),
    durationMs: Math.max(0, int(raw.durationMs)),
    size: Math.max(0, int(raw.size)),
    requestedAt: str(raw.requestedAt),
    createdAt: str(raw.createdAt),
    initiatedBy: str(raw.initiatedBy),
  };
}

/** A failure of the library carries a fixed code; the view picks the text for it. */
export class RecordingsError extends Error {}

const fail = (code: string) => ({ kind: 'custom' as const, handle: async (): Promise<never> => { throw new RecordingsError(code); } });

const urlAnswer = (json: unknown) => (isObject(json) ? str(json.url) : '');

const calls = {
  list: defineCall<{ serverId: string }, Recording[]>({
    method: 'GET', path: () => '/recordings', query: (a) => ({ serverId: a.serverId }), cache: 'no-store', timeoutMs: 10_000,
    failure: fail('recordings_load_failed'),
    answer: (json) => {
      const rows = Array.isArray(json) ? json : isObject(json) ? list(json.recordings) : [];
      return rows.map(recordingOf).filter((r): r is Recording => r !== null);
    },
  }),
  one: defineCall<{ id: string }, Recording | null>({
    method: 'GET', path: (a) => path`/recordings/${a.id}`, cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'custom', handle: async (response) => { if (response.status === 404) return null; throw new RecordingsError('recording_load_failed'); } },
    answer: recordingOf,
  }),
  rename: defineCall<{ id: string; title: string }, Recording | null>({
    method: 'PATCH', path: (a) => path`/recordings/${a.id}`, body: (a) => ({ title: a.title }), timeoutMs: 10_000,
    failure: fail('recording_rename_failed'), answer: recordingOf,
  }),
  playbackUrl: defineCall<{ id: string }, string>({
    method: 'POST', path: (a) => path`/recordings/${a.id}/playback-url`, timeoutMs: 10_000, failure: fail('recording_not_ready'), answer: urlAnswer,
  }),
  downloadUrl: defineCall<{ id: string }, string>({
    method: 'POST', path: (a) => path`/recordings/${a.id}/download-url`, timeoutMs: 10_000, failure: fail('recording_not_ready'), answer: urlAnswer,
  }),
  remove: defineCall<{ id: string }, void>({
    method: 'DELETE', path: (a) => path`/recordings/${a.id}`, timeoutMs: 10_000, failure: fail('recording_delete_failed'),
  }),
};

export const recordingsApi = {
  list: (serverId: string) => runCall(calls.list, { serverId }),
  one: (id: string) => runCall(calls.one, { id }),
  rename: (id: string, title: string) => runCall(calls.rename, { id, title }),
  playbackUrl: (id: string) => runCall(calls.playbackUrl, { id }),
  downloadUrl: (id: string) => runCall(calls.downloadUrl, { id }),
  remove: (id: string) => runCall(calls.remove, { id }),
};

/**
 * An address the service handed out for a recording, resolved against the service's origin (not
 * the page's: the desktop app's pages live on their own scheme). Only http(s) comes through.
 */
export function serviceMediaUrl(address: string, origin: string = serviceOrigin()): string | null {
  const text = address.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text, `${origin}/`);
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}

/**
 * Saves a file without ever moving the page: an anchor with `download` saves a same-origin
 * address in place; a foreign one ignores `download`, and `_blank` then sends it to a new tab (in
 * the desktop app, to the shell's link opener) instead of replacing the member's view.
 */
export function downloadInPage(url: string, doc: Document = document): void {
  const anchor = doc.createElement('a');
  anchor.href = url;
  anchor.download = '';
  anchor.target = '_blank';
  anchor.rel = 'noopener noreferrer';
  anchor.style.display = 'none';
  doc.body.append(anchor);
  anchor.click();
  anchor.remove();
}

// List rules ---------------------------------------------------------------------------------

/** Cancelled and deleted recordings are not the member's business any more. */
export function listedRecordings(rows: readonly Recording[]): Recording[] {
  return rows.filter((row) => row.status !== 'cancelled' && row.status !== 'deleted');
}

export function durationText(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** Megabytes with one decimal; none for an empty or unknown size. */
export function sizeMb(bytes: number): string | null {
  if (!(bytes > 0)) return null;
  return (bytes / 1_048_576).toFixed(1);
}

export function recordingDate(row: Pick<Recording, 'requestedAt' | 'createdAt'>, language: string): string {
  const raw = row.requestedAt || row.createdAt;
  const at = new Date(raw);
  if (!raw || Number.isNaN(at.getTime())) return '';
  return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(at);
}

/** The title to save, or null when it may not be saved. */
export function savableTitle(input: string): string | null {
  const title = input.trim();
  if (!title || input.length > TITLE_MAX) return null;
  return title;
}

export interface RowActions { rename: boolean; play: boolean; download: boolean; remove: boolean }

export function rowActions(row: Pick<Recording, 'status' | 'initiatedBy'>, currentUserId: string, mayManage: boolean): RowActions {
  const ready = row.status === 'ready';
  return {
    rename: row.initiatedBy !== '' && row.initiatedBy === currentUserId,
    play: ready,
    download: ready,
    remove: mayManage && (ready || row.status === 'failed'),
  };
}

export const ERROR_TEXT: Record<string, string> = {
  recordings_load_failed: 'voiceRecording.libraryLoadFailed',
  recording_rename_failed: 'voiceRecording.renameFailed',
  recording_not_ready: 'voiceRecording.notReady',
  recording_delete_failed: 'voiceRecording.deleteFailed',
};
