// How one audit event reads: its label, summary, badge and tone by action, who and what it
// touched, and how long ago it happened.

import { isObject, str } from '../../core/records/fields';

export interface AuditEvent {
  id: string;
  action: string;
  actorName: string;
  targetType: string;
  targetId: string;
  details: string;
  createdAt: string;
}

export type AuditTone = 'create' | 'update' | 'delete' | 'join' | 'neutral';

export interface AuditLook {
  /** A dictionary key, or for an action the table does not know, the action text itself. */
  label: string;
  labelIsKey: boolean;
  summaryKey: string;
  icon: string;
  tone: AuditTone;
}

const ACTIONS: Record<string, [string, string, AuditTone]> = {
  'channel.create': ['channelCreate', '#', 'create'],
  'channel.permissions.update': ['channelPerms', '⚙', 'update'],
  'role.create': ['roleCreate', '+', 'create'],
  'role.update': ['roleUpdate', 'R', 'update'],
  'role.delete': ['roleDelete', '-', 'delete'],
  'member.roles.update': ['memberRoles', 'R', 'update'],
  'member.join': ['memberJoin', '→', 'join'],
  'member.leave': ['memberLeave', '←', 'delete'],
  'server.invite_friends': ['inviteFriends', '+', 'create'],
};

export function auditLook(action: string): AuditLook {
  const known = Object.prototype.hasOwnProperty.call(ACTIONS, action) ? ACTIONS[action] : undefined;
  if (!known) return { label: action, labelIsKey: false, summaryKey: 'auditLog.serverEvent', icon: '•', tone: 'neutral' };
  const [key, icon, tone] = known;
  return { label: `auditLog.${key}`, labelIsKey: true, summaryKey: `auditLog.${key}Sum`, icon, tone };
}

export function normaliseAuditEvent(raw: unknown, index: number): AuditEvent {
  const r = isObject(raw) ? raw : {};
  return {
    id: str(r.id) || `event-${index}`,
    action: str(r.action),
    actorName: str(r.actorName),
    targetType: str(r.targetType),
    targetId: str(r.targetId),
    details: str(r.details),
    createdAt: str(r.createdAt),
  };
}

/** The key of the target's kind, or the kind's own text for one the log does not name. */
export function targetText(targetType: string): { key: string } | { text: string } {
  switch (targetType) {
    case 'channel': return { key: 'auditLog.channel' };
    case 'role': return { key: 'auditLog.role' };
    case 'user': return { key: 'auditLog.member' };
    case '': return { key: 'auditLog.object' };
    default: return { text: targetType };
  }
}

/** Details worth a line: neither empty nor the service's "—" placeholder. */
export function shownDetails(details: string): string {
  const trimmed = details.trim();
  return trimmed === '—' ? '' : trimmed;
}

export const shortTargetId = (targetId: string): string => targetId.slice(0, 8);

export type RelativeTime =
  | { kind: 'none' }
  | { kind: 'key'; key: string; n?: number }
  | { kind: 'date'; date: Date };

/** How long ago `createdAt` was, by whole minutes, hours and days; a week or more is a date. */
export function relativeTime(createdAt: string, now: number): RelativeTime {
  const at = new Date(createdAt);
  if (!createdAt || Number.isNaN(at.getTime())) return { kind: 'none' };
  const m = Math.floor((now - at.getTime()) / 60_000);
  if (m < 1) return { kind: 'key', key: 'auditLog.justNow' };
  if (m < 60) return { kind: 'key', key: 'auditLog.minAgo', n: m };
  const h = Math.floor(m / 60);
  if (h < 24) return { kind: 'key', key: 'auditLog.hourAgo', n: h };
  const d = Math.floor(h / 24);
  if (d < 7) return { kind: 'key', key: 'auditLog.dayAgo', n: d };
  return { kind: 'date', date: at };
}
