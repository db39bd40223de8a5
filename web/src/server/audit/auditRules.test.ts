import { describe, expect, it } from 'vitest';
import { auditLook, normaliseAuditEvent, relativeTime, shortTargetId, shownDetails, targetText } from './auditRules';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

describe('relative time', () => {
  it.each([
    ['just now', ago(0.5), { kind: 'key', key: 'auditLog.justNow' }],
    ['1 min', ago(1), { kind: 'key', key: 'auditLog.minAgo', n: 1 }],
    ['59 min', ago(59), { kind: 'key', key: 'auditLog.minAgo', n: 59 }],
    ['59 min 59 s', ago(59 + 59 / 60), { kind: 'key', key: 'auditLog.minAgo', n: 59 }],
    ['60 min', ago(60), { kind: 'key', key: 'auditLog.hourAgo', n: 1 }],
    ['23 h 59 min', ago(24 * 60 - 1), { kind: 'key', key: 'auditLog.hourAgo', n: 23 }],
    ['24 h', ago(24 * 60), { kind: 'key', key: 'auditLog.dayAgo', n: 1 }],
    ['6 d 23 h', ago((6 * 24 + 23) * 60), { kind: 'key', key: 'auditLog.dayAgo', n: 6 }],
    ['7 d', ago(7 * 24 * 60), { kind: 'date', date: new Date(ago(7 * 24 * 60)) }],
    ['invalid', 'not a time', { kind: 'none' }],
    ['empty', '', { kind: 'none' }],
  ])('%s', (_name, createdAt, expected) => {
    expect(relativeTime(createdAt, NOW)).toEqual(expected);
  });
});

describe('actions', () => {
  it.each([
    ['channel.create', 'auditLog.channelCreate', 'auditLog.channelCreateSum', '#', 'create'],
    ['channel.permissions.update', 'auditLog.channelPerms', 'auditLog.channelPermsSum', '⚙', 'update'],
    ['role.create', 'auditLog.roleCreate', 'auditLog.roleCreateSum', '+', 'create'],
    ['role.update', 'auditLog.roleUpdate', 'auditLog.roleUpdateSum', 'R', 'update'],
    ['role.delete', 'auditLog.roleDelete', 'auditLog.roleDeleteSum', '-', 'delete'],
    ['member.roles.update', 'auditLog.memberRoles', 'auditLog.memberRolesSum', 'R', 'update'],
    ['member.join', 'auditLog.memberJoin', 'auditLog.memberJoinSum', '→', 'join'],
    ['member.leave', 'auditLog.memberLeave', 'auditLog.memberLeaveSum', '←', 'delete'],
    ['server.invite_friends', 'auditLog.inviteFriends', 'auditLog.inviteFriendsSum', '+', 'create'],
  ])('%s', (action, label, summaryKey, icon, tone) => {
    expect(auditLook(action)).toEqual({ label, labelIsKey: true, summaryKey, icon, tone });
  });

  it.each(['server.update', 'toString', '__proto__', ''])('%j is a server event under its own name', (action) => {
    expect(auditLook(action)).toEqual({ label: action, labelIsKey: false, summaryKey: 'auditLog.serverEvent', icon: '•', tone: 'neutral' });
  });
});

it.each([
  ['channel', { key: 'auditLog.channel' }],
  ['role', { key: 'auditLog.role' }],
  ['user', { key: 'auditLog.member' }],
  ['', { key: 'auditLog.object' }],
  ['invite', { text: 'invite' }],
])('target %j', (type, expected) => {
  expect(targetText(type)).toEqual(expected);
});

it.each([
  ['', ''],
  ['   ', ''],
  ['—', ''],
  [' — ', ''],
  ['  name: a → b ', 'name: a → b'],
])('details %j show as %j', (details, shown) => {
  expect(shownDetails(details)).toBe(shown);
});

it('an event without details or target id reads them as empty; the id shows its first 8 characters', () => {
  expect(normaliseAuditEvent({ action: 'role.create', createdAt: ago(3) }, 4)).toMatchObject({ id: 'event-4', details: '', targetId: '', actorName: '' });
  expect(shortTargetId('r1234567890')).toBe('r1234567');
});
