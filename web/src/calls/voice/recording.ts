// Recording state of a call: which of two states is the newer one.

import { isObject } from '../../core/records/fields';
import type { RecordingConsent, RecordingState, RecordingStatus } from './types';

const STATUSES = new Set<RecordingStatus>(['requesting_consent', 'recording', 'paused', 'processing', 'ready', 'failed', 'cancelled']);
export const FINAL_STATUSES: ReadonlySet<string> = new Set(['ready', 'failed', 'cancelled']);

export function parseRecordingState(raw: Record<string, unknown>): RecordingState | null {
  const status = raw.status;
  if (typeof status !== 'string' || !STATUSES.has(status as RecordingStatus)) return null;
  const consents: RecordingConsent[] = Array.isArray(raw.consents)
    ? raw.consents.filter(isObject).map((c) => ({ userId: String(c.userId ?? ''), status: String(c.status ?? '') }))
    : [];
  const state: RecordingState = { ...raw, recordingId: String(raw.recordingId ?? ''), channelId: String(raw.channelId ?? ''), status: status as RecordingStatus, consents };
  if (typeof raw.revision !== 'number') delete state.revision;
  return state;
}

function time(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value) {
    const parsed = Date.parse(value);
    if (Number.isFinite(parsed)) return parsed;
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** Whether `next` replaces `stored`: events can arrive late or twice through a reconnect. */
export function isNewerRecordingState(stored: RecordingState | null, next: RecordingState): boolean {
  if (!stored) return true;
  if (stored.recordingId === next.recordingId) {
    if (typeof stored.revision !== 'number') {
      const was = time(stored.updatedAt);
      const now = time(next.updatedAt);
      return was === null || (now !== null && now > was);
    }
    return typeof next.revision === 'number' && next.revision > stored.revision;
  }
  const requested = time(next.requestedAt);
  if (requested === null) return false;
  const storedRequested = time(stored.requestedAt);
  return storedRequested === null || requested > storedRequested;
}
