// A server's management history, as the service keeps it: every route that changes a server's
// channels, roles, members or invites writes one entry here, and the audit log reads them back,
// newest first, a page at a time.

import type { ServerRow, Store, UserRow } from '../store';

export type AuditTargetType = 'channel' | 'role' | 'user' | 'server' | 'invite';

/** One field a change touched: its value before and after (`from` absent on creation, `to` on deletion). */
export interface AuditChange {
  field: string;
  from?: unknown;
  to?: unknown;
}

export interface AuditRow {
  id: string;
  action: string;
  /** The acting member's name; empty for what the service did on its own. */
  actorName: string;
  actorId: string;
  targetType: AuditTargetType;
  targetId: string;
  /** A short human line the log shows; derived from `changes` when not given. */
  details: string;
  changes: AuditChange[];
  createdAt: string;
}

export interface AuditEntry {
  action: string;
  /** Who did it; none when the service itself acted (a bot, an expiry). */
  actor?: UserRow | null;
  targetType: AuditTargetType;
  targetId?: string;
  details?: string;
  changes?: AuditChange[];
}

/** Pages are at most this long, so a busy server's history never arrives in one answer. */
export const AUDIT_PAGE_MAX = 100;
export const AUDIT_PAGE_DEFAULT = 50;

export function recordAudit(store: Store, server: ServerRow, entry: AuditEntry): AuditRow {
  const changes = entry.changes ?? [];
  const row: AuditRow = {
    id: store.id('al'),
    action: entry.action,
    actorName: entry.actor ? entry.actor.username || entry.actor.nickname : '',
    actorId: entry.actor?.id ?? '',
    targetType: entry.targetType,
    targetId: entry.targetId ?? '',
    details: entry.details ?? describeChanges(changes),
    changes,
    createdAt: new Date().toISOString(),
  };
  server.audit.push(row);
  return row;
}

function describeChanges(changes: readonly AuditChange[]): string {
  return changes
    .map((c) => {
      if (c.from === undefined) return `${c.field}: ${show(c.to)}`;
      if (c.to === undefined) return `${c.field}: ${show(c.from)}`;
      return `${c.field}: ${show(c.from)} → ${show(c.to)}`;
    })
    .join('; ');
}

function show(value: unknown): string {
  if (value === undefined || value === null || value === '') return '—';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/**
 * One page of the history, newest first. `before` is the id of the last entry of the previous
 * page; an unknown id gives an empty page rather than the start again, so a reader never loops.
 */
export function auditPage(server: ServerRow, query: { limit?: string | null; before?: string | null }): { events: AuditRow[]; hasMore: boolean } {
  const asked = Number(query.limit);
  const limit = Number.isInteger(asked) && asked > 0 ? Math.min(asked, AUDIT_PAGE_MAX) : AUDIT_PAGE_DEFAULT;
  const newestFirst = [...server.audit].reverse();
  let start = 0;
  if (query.before) {
    const at = newestFirst.findIndex((e) => e.id === query.before);
    if (at < 0) return { events: [], hasMore: false };
    start = at + 1;
  }
  const events = newestFirst.slice(start, start + limit);
  return { events, hasMore: start + limit < newestFirst.length };
}

/** What the service answers for one entry (its acting member's id stays inside). */
export function auditJson(row: AuditRow): Record<string, unknown> {
  return {
    id: row.id,
    action: row.action,
    actorName: row.actorName,
    targetType: row.targetType,
    targetId: row.targetId,
    details: row.details,
    changes: row.changes,
    createdAt: row.createdAt,
  };
}
