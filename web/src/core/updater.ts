// The shell's updater and process services as the update dialog uses them. Loaded on first use,
// so a page that never looks for updates never carries this.

import { channel, invoke } from './shell';

/** A newer release the shell's updater found. It holds a native resource until `closeUpdate`. */
export interface FoundUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  body?: string;
  date?: string;
}

/** The updater's progress messages of one download, in the order they arrive. */
export type UpdateProgress =
  | { event: 'Started'; contentLength?: number }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const bytes = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined;

/** The updater's answer as a found update; null when it offers nothing usable. */
export function toFoundUpdate(answer: unknown): FoundUpdate | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  const rid = bytes(a.rid);
  const version = text(a.version);
  if (rid === undefined || !version) return null;
  const update: FoundUpdate = { rid, version, currentVersion: text(a.currentVersion) ?? '' };
  const body = text(a.body);
  const date = text(a.date);
  if (body !== undefined) update.body = body;
  if (date !== undefined) update.date = date;
  return update;
}

/** One message of the updater's channel; anything else is not a progress message. */
export function toUpdateProgress(message: unknown): UpdateProgress | null {
  if (typeof message !== 'object' || message === null) return null;
  const m = message as { event?: unknown; data?: Record<string, unknown> | null };
  const data = typeof m.data === 'object' && m.data !== null ? m.data : {};
  switch (m.event) {
    case 'Started': {
      const contentLength = bytes(data.contentLength);
      return contentLength === undefined ? { event: 'Started' } : { event: 'Started', contentLength };
    }
    case 'Progress': {
      const chunkLength = bytes(data.chunkLength);
      return chunkLength === undefined ? null : { event: 'Progress', chunkLength };
    }
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

/** Asks the updater for a release newer than this one. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  return toFoundUpdate(await invoke<unknown>('plugin:updater|check'));
}

/** Downloads, verifies and installs the update; resolves once it is in place. */
export async function downloadAndInstall(update: FoundUpdate, onProgress: (progress: UpdateProgress) => void): Promise<void> {
  const onEvent = channel((message) => {
    const progress = toUpdateProgress(message);
    if (progress) onProgress(progress);
  });
  try {
    await invoke<null>('plugin:updater|download_and_install', { rid: update.rid, onEvent });
  } finally {
    onEvent.close();
  }
}

/** Releases the native resource behind a found update. */
export async function closeUpdate(update: FoundUpdate): Promise<void> {
  await invoke<null>('plugin:resources|close', { rid: update.rid });
}
