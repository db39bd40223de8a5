// Every event published to a scope, numbered per scope, so that a resumed session can be given
// what it missed from its cursors.

import { randomBytes } from 'node:crypto';
import type { Json } from './protocol';

export interface JournalEntry {
  scope: string;
  sequence: number;
  /** Publish order across all scopes, so a replay keeps the order members saw live. */
  order: number;
  eventId: string;
  type: string;
  data: Json;
  toUserIds?: string[];
  exceptUserIds?: string[];
}

/** Older entries are forgotten; a session whose cursor is older than that cannot resume. */
const KEEP_PER_SCOPE = 5000;

export class Journals {
  private readonly scopes = new Map<string, { head: number; entries: JournalEntry[] }>();
  private order = 0;

  head(scope: string): number {
    return this.scopes.get(scope)?.head ?? 0;
  }

  heads(): Map<string, number> {
    return new Map([...this.scopes].map(([scope, s]) => [scope, s.head]));
  }

  names(): string[] {
    return [...this.scopes.keys()];
  }

  append(scope: string, type: string, data: Json, audience: { toUserIds?: string[]; exceptUserIds?: string[] }): JournalEntry {
    let journal = this.scopes.get(scope);
    if (!journal) this.scopes.set(scope, (journal = { head: 0, entries: [] }));
    const entry: JournalEntry = { scope, sequence: ++journal.head, order: ++this.order, eventId: `ev_${randomBytes(8).toString('hex')}`, type, data };
    if (audience.toUserIds) entry.toUserIds = [...audience.toUserIds];
    if (audience.exceptUserIds) entry.exceptUserIds = [...audience.exceptUserIds];
    journal.entries.push(entry);
    if (journal.entries.length > KEEP_PER_SCOPE) journal.entries.splice(0, journal.entries.length - KEEP_PER_SCOPE);
    return entry;
  }

  /** The entries after `cursor`, or undefined when some of them are no longer kept. */
  after(scope: string, cursor: number): JournalEntry[] | undefined {
    const journal = this.scopes.get(scope);
    if (!journal) return [];
    const first = journal.entries[0];
    if (first && cursor < first.sequence - 1) return undefined;
    return journal.entries.filter((e) => e.sequence > cursor);
  }

  byEventId(eventId: string): JournalEntry | undefined {
    for (const journal of this.scopes.values()) {
      const found = journal.entries.find((e) => e.eventId === eventId);
      if (found) return found;
    }
    return undefined;
  }
}
