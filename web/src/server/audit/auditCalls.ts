// Reading a server's audit log. A member the service refuses ("not allowed to view audit log")
// has no events to see; any other failure is a failed load the view offers to repeat, so a broken
// connection never reads as an empty history.

import { defineCall, path, runCall } from '../../core/api';
import { ServiceError } from '../../core/http/errors';
import { list } from '../../core/records/fields';
import { normaliseAuditEvent, type AuditEvent } from './auditRules';

const auditEvents = defineCall<{ id: string }, AuditEvent[]>({
  method: 'GET', path: (a) => path`/servers/${a.id}/audit`, cache: 'no-store', timeoutMs: Number.POSITIVE_INFINITY,
  failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
  answer: (json) => list(json).map(normaliseAuditEvent),
});

export type AuditLoad = { kind: 'events'; events: AuditEvent[] } | { kind: 'refused' };

export async function loadAuditLog(serverId: string): Promise<AuditLoad> {
  try {
    return { kind: 'events', events: await runCall(auditEvents, { id: serverId }) };
  } catch (failure) {
    if (failure instanceof ServiceError && failure.status === 403) return { kind: 'refused' };
    throw failure;
  }
}
