import '../../i18n';
import i18next from 'i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadAuditLog } from './auditCalls';

beforeAll(async () => {
  await i18next.changeLanguage('en');
});

let answer: () => Promise<Response> = async () => Response.json({});
beforeEach(() => {
  vi.stubGlobal('fetch', vi.fn(() => answer()));
});
afterEach(() => vi.unstubAllGlobals());

const status = (code: number, error?: string) => async () => Response.json(error ? { error } : {}, { status: code });

// The audit log: a refusal is an empty log, any other failure a failed read.
describe('reading the audit log', () => {
  it.each([
    ['refused', status(403, 'not allowed to view audit log'), { kind: 'refused' }],
    ['events', async () => Response.json([{ id: 'a1', action: 'role.create', createdAt: '2026-01-01T00:00:00Z' }]), { kind: 'events', events: [expect.objectContaining({ id: 'a1', action: 'role.create' })] }],
  ] as const)('%s', async (_case, reply, outcome) => {
    answer = reply;
    await expect(loadAuditLog('s1')).resolves.toEqual(outcome);
  });

  it.each([
    ['service failure', status(500)],
    ['not found', status(404, 'server not found')],
    ['network down', async () => { throw new TypeError('Failed to fetch'); }],
  ] as const)('%s fails', async (_case, reply) => {
    answer = reply;
    await expect(loadAuditLog('s1')).rejects.toThrow();
  });
});
