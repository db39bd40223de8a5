// What a gateway connection needs to pick up where the last one ended: the session and its resume
// token, the highest sequence seen, and per-scope journal cursors with the ids of recent events,
// so that a replay after a resume delivers every event once.

import { isJsonObject, isSafeCursor } from './frames';

export const MAX_SEEN_EVENT_IDS = 2000;

export class GatewayJournal {
  readonly cursors = new Map<string, number>();
  readonly seenEventIds = new Set<string>();
  readonly maxSeenEventIds = MAX_SEEN_EVENT_IDS;

  /** Moves a scope's cursor forward; a missing cursor counts as -1, and a cursor never goes back. */
  advance(scope: unknown, value: unknown): boolean {
    if (typeof scope !== 'string' || !isSafeCursor(value)) return false;
    const key = scope.trim();
    if (key === '' || value <= (this.cursors.get(key) ?? -1)) return false;
    this.cursors.set(key, value);
    return true;
  }

  /** Takes every cursor of a record that is further on than ours. */
  merge(record: unknown): void {
    if (!isJsonObject(record)) return;
    for (const [scope, value] of Object.entries(record)) this.advance(scope, value);
  }

  /** Puts the record's cursors in place of ours, leaving out entries that are no cursor. */
  replace(record: Record<string, unknown>): void {
    this.cursors.clear();
    for (const [scope, value] of Object.entries(record)) {
      const key = scope.trim();
      if (key !== '' && isSafeCursor(value)) this.cursors.set(key, value);
    }
  }

  /**
   * Whether a dispatched payload is new. Its cursor moves first, so a repeat that is dropped still
   * tells us how far its scope has come. Past the limit the older half of the ids is forgotten.
   */
  accept(payload: unknown): boolean {
    if (!isJsonObject(payload)) return true;
    const cursor = payload.journal_cursor;
    if (isJsonObject(cursor)) this.advance(cursor.scope, cursor.sequence);
    const id = typeof payload.event_id === 'string' ? payload.event_id.trim() : '';
    if (id === '') return true;
    if (this.seenEventIds.has(id)) return false;
    this.seenEventIds.add(id);
    if (this.seenEventIds.size > this.maxSeenEventIds) {
      let evict = Math.max(1, Math.floor(this.maxSeenEventIds / 2));
      for (const old of this.seenEventIds) {
        if (evict-- <= 0) break;
        this.seenEventIds.delete(old);
      }
    }
    return true;
  }

  snapshot(): Record<string, number> {
    return Object.fromEntries(this.cursors);
  }

  reset(): void {
    this.cursors.clear();
    this.seenEventIds.clear();
  }
}

export class GatewayRecovery {
  sessionId = '';
  resumeToken = '';
  lastSequence = 0;
  readonly journal = new GatewayJournal();

  constructor(readonly journalReplayEnabled: boolean) {}

  observeSequence(value: unknown): void {
    if (isSafeCursor(value) && value > this.lastSequence) this.lastSequence = value;
  }

  canResume(resumeSupported: boolean): boolean {
    return resumeSupported && this.sessionId !== '' && this.resumeToken !== '';
  }

  capabilities(): string[] {
    const list = ['legacy_payload_compat'];
    if (this.journalReplayEnabled) list.push('realtime_journal_v1', 'realtime_journal_replay_v1');
    return list;
  }

  reset(): void {
    this.sessionId = '';
    this.resumeToken = '';
    this.lastSequence = 0;
    this.journal.reset();
  }
}
