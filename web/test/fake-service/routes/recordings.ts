// Call recordings of a server: the library's REST interface, a small playable file per finished
// recording behind a signed address, and the health answer the call views time their ping with.
// Recordings are made by the call commands (`domain/calls.ts`) or put in place by a test through
// the service's store (`createRecording`).

import { createHmac, randomBytes } from 'node:crypto';
import { can } from '../domain/servers';
import { fail, json, type ApiRequest, type Router } from '../router';
import type { RecordingRow, UserRow } from '../store';

const SIGNING_KEY = randomBytes(16);

// One second of a 440 Hz tone as 16-bit mono WAV at 8 kHz: small, and any browser plays it.
function toneWav(): Buffer {
  const rate = 8000;
  const samples = rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 8000), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}
const FILE = toneWav();

function signature(id: string, purpose: string): string {
  return createHmac('sha256', SIGNING_KEY).update(`${id}:${purpose}`).digest('hex').slice(0, 32);
}

function rowJson(row: RecordingRow): Record<string, unknown> {
  return {
    id: row.id, title: row.title, status: row.status, durationMs: row.durationMs, size: row.status === 'ready' ? FILE.length : 0,
    requestedAt: row.requestedAt, createdAt: row.createdAt, initiatedBy: row.initiatedBy, channelId: row.channelId,
  };
}

function visibleRow(r: ApiRequest, user: UserRow): RecordingRow | { error: ReturnType<typeof fail> } {
  const row = r.store.recordings.get(r.params.id ?? '');
  if (!row || row.status === 'deleted') return { error: fail(404, 'recording not found') };
  if (!r.store.servers.get(row.serverId)?.members.has(user.id)) return { error: fail(404, 'recording not found') };
  return row;
}

export function recordingRoutes(router: Router): void {
  router.add('GET', '/health', () => json(200, { ok: true }));

  router.signedIn('GET', '/recordings', (r, user) => {
    const serverId = r.query.get('serverId') ?? '';
    const server = r.store.servers.get(serverId);
    if (!server || !server.members.has(user.id)) return fail(403, 'not a member of this server');
    // The service lists every state, deleted ones too; the client decides what to show.
    const list = [...r.store.recordings.values()].filter((row) => row.serverId === serverId).reverse();
    return json(200, list.map(rowJson));
  });

  router.signedIn('GET', '/recordings/:id', (r, user) => {
    const row = visibleRow(r, user);
    return 'error' in row ? row.error : json(200, rowJson(row));
  });

  router.signedIn('PATCH', '/recordings/:id', (r, user) => {
    const row = visibleRow(r, user);
    if ('error' in row) return row.error;
    if (row.initiatedBy !== user.id) return fail(403, 'only the member who started the recording can rename it');
    const raw = (r.body as { title?: unknown } | undefined)?.title;
    const title = typeof raw === 'string' ? raw.trim() : '';
    if (!title || title.length > 120) return fail(400, 'invalid title');
    row.title = title;
    return json(200, rowJson(row));
  });

  for (const purpose of ['playback', 'download'] as const) {
    router.signedIn('POST', `/recordings/:id/${purpose}-url`, (r, user) => {
      const row = visibleRow(r, user);
      if ('error' in row) return row.error;
      if (row.status !== 'ready') return fail(409, 'recording not ready');
      // A path, as the service may answer: the client resolves it against the service's origin.
      return json(200, { url: `/api/recordings/${row.id}/file?purpose=${purpose}&sig=${signature(row.id, purpose)}` });
    });
  }

  router.add('GET', '/recordings/:id/file', (r) => {
    const id = r.params.id ?? '';
    const purpose = r.query.get('purpose') === 'download' ? 'download' : 'playback';
    const row = r.store.recordings.get(id);
    if (!row || row.status !== 'ready' || r.query.get('sig') !== signature(id, purpose)) return fail(404, 'not found');
    const headers: Record<string, string> = { 'Content-Type': 'audio/wav' };
    if (purpose === 'download') headers['Content-Disposition'] = `attachment; filename="${row.id}.wav"`;
    return { status: 200, body: FILE, headers };
  });

  router.signedIn('DELETE', '/recordings/:id', (r, user) => {
    const row = visibleRow(r, user);
    if ('error' in row) return row.error;
    const server = r.store.servers.get(row.serverId)!;
    if (!can(server, user.id, 'canRecordVoice')) return fail(403, 'not allowed to manage recordings');
    if (row.status !== 'ready' && row.status !== 'failed') return fail(409, 'recording is still in progress');
    row.status = 'deleted';
    return json(200, { ok: true });
  });
}
