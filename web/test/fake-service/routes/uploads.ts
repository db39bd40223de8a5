// Attachment uploads with a real byte store: the plain multipart route, the direct protocol
// (init, a signed address per part, parts sent by the client with ETags, complete and abort), and
// short-lived signed links to what was stored. Tests compare what lands here with the file sent.

import { createHash, randomBytes } from 'node:crypto';
import { fail, json, type ApiRequest, type Router } from '../router';
import type { Store } from '../store';
import { signedIn } from './people';

export const CHUNK_SIZE = 8 * 1024 * 1024;
const LINK_TTL_MS = 5 * 60_000;

export interface StoredFile {
  name: string;
  type: string;
  bytes: Buffer;
  quality: string;
}

interface DirectSession {
  key: string;
  uploadId: string;
  userId: string;
  name: string;
  type: string;
  size: number;
  chunkSize: number;
  secret: string;
  parts: Map<number, { etag: string; bytes: Buffer }>;
}

interface UploadRows {
  files: Map<string, StoredFile>;
  sessions: Map<string, DirectSession>;
  links: Map<string, { name: string; expiresAt: number }>;
}

const rows = new WeakMap<Store, UploadRows>();
let counter = 0;

export function uploadsOf(store: Store): UploadRows {
  let found = rows.get(store);
  if (!found) rows.set(store, (found = { files: new Map(), sessions: new Map(), links: new Map() }));
  return found;
}

function memberOf(store: Store, userId: string, channelId: string): string | null {
  const channel = store.channels.get(channelId);
  if (!channel) return 'channel not found';
  if (!store.servers.get(channel.serverId)?.members.has(userId)) return 'not a member of this channel';
  return null;
}

function storedName(original: string): string {
  counter += 1;
  const clean = original.replace(/[^A-Za-z0-9._-]+/g, '_').slice(-80) || 'file';
  return `${Date.now().toString(36)}${counter.toString(36)}-${clean}`;
}

interface Part {
  name: string;
  filename?: string;
  type: string;
  data: Buffer;
}

/** A multipart/form-data body split into its fields. */
export function parseMultipart(raw: Buffer, contentType: string): Part[] | null {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundary) return null;
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts: Part[] = [];
  let at = raw.indexOf(marker);
  while (at >= 0) {
    const start = at + marker.length;
    if (raw.subarray(start, start + 2).toString() === '--') break;
    const headEnd = raw.indexOf('\r\n\r\n', start);
    const next = raw.indexOf(marker, headEnd);
    if (headEnd < 0 || next < 0) return null;
    const head = raw.subarray(start + 2, headEnd).toString('utf8');
    const data = raw.subarray(headEnd + 4, next - 2);
    const name = /name="([^"]*)"/i.exec(head)?.[1] ?? '';
    const filename = /filename="([^"]*)"/i.exec(head)?.[1];
    const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? '';
    const part: Part = { name, type, data: Buffer.from(data) };
    if (filename !== undefined) part.filename = filename;
    parts.push(part);
    at = next;
  }
  return parts;
}

function origin(r: ApiRequest): string {
  return `http://${r.headers.host ?? '127.0.0.1'}`;
}

function record(path: string, file: StoredFile, previewPath?: string): Record<string, unknown> {
  const out: Record<string, unknown> = { url: path, name: file.name, type: file.type, size: file.bytes.length };
  if (previewPath) out.previewUrl = previewPath;
  return out;
}

const etagOf = (bytes: Buffer) => `"${createHash('md5').update(bytes).digest('hex')}"`;

export function uploadRoutes(router: Router): void {
  router.add('POST', '/channels/:id/attachments', signedIn((r, user) => {
    const refused = memberOf(r.store, user.id, r.params.id!);
    if (refused) return fail(refused === 'channel not found' ? 404 : 403, refused);
    const parts = parseMultipart(r.raw, String(r.headers['content-type'] ?? ''));
    const file = parts?.find((p) => p.name === 'file' && p.filename !== undefined);
    if (!file) return fail(400, 'file is required');
    const quality = parts?.find((p) => p.name === 'quality')?.data.toString('utf8') ?? '';
    const store = uploadsOf(r.store);
    const stored: StoredFile = { name: file.filename ?? 'file', type: file.type || 'application/octet-stream', bytes: file.data, quality };
    const key = storedName(stored.name);
    store.files.set(key, stored);
    let previewPath: string | undefined;
    const preview = parts?.find((p) => p.name === 'preview' && p.filename !== undefined);
    if (preview) {
      const previewKey = `previews/${storedName(preview.filename ?? 'preview.jpg')}`;
      store.files.set(previewKey, { name: preview.filename ?? 'preview.jpg', type: preview.type, bytes: preview.data, quality: '' });
      previewPath = `/uploads/attachments/${previewKey}`;
    }
    return json(200, record(`/uploads/attachments/${key}`, stored, previewPath));
  }));

  router.add('POST', '/channels/:id/attachments/direct/init', signedIn((r, user) => {
    const refused = memberOf(r.store, user.id, r.params.id!);
    if (refused) return fail(refused === 'channel not found' ? 404 : 403, refused);
    const body = (r.body ?? {}) as Record<string, unknown>;
    const size = typeof body.size === 'number' && body.size >= 0 ? body.size : -1;
    if (size < 0 || typeof body.name !== 'string') return fail(400, 'invalid body');
    const asked = typeof body.chunkSize === 'number' ? body.chunkSize : CHUNK_SIZE;
    const chunkSize = Math.max(CHUNK_SIZE, asked);
    const session: DirectSession = {
      key: storedName(body.name), uploadId: randomBytes(8).toString('hex'), userId: user.id, name: body.name,
      type: typeof body.type === 'string' && body.type ? body.type : 'application/octet-stream', size, chunkSize,
      secret: randomBytes(12).toString('hex'), parts: new Map(),
    };
    uploadsOf(r.store).sessions.set(session.uploadId, session);
    return json(200, { key: session.key, uploadId: session.uploadId, partCount: Math.max(1, Math.ceil(size / chunkSize)), chunkSize });
  }));

  const sessionOf = (r: ApiRequest, userId: string): DirectSession | null => {
    const body = (r.body ?? {}) as Record<string, unknown>;
    const session = uploadsOf(r.store).sessions.get(String(body.uploadId ?? ''));
    return session && session.key === body.key && session.userId === userId ? session : null;
  };

  router.add('POST', '/channels/:id/attachments/direct/part', signedIn((r, user) => {
    const session = sessionOf(r, user.id);
    if (!session) return fail(404, 'upload not found');
    const partNumber = Number((r.body as Record<string, unknown>).partNumber);
    if (!Number.isInteger(partNumber) || partNumber < 1) return fail(400, 'invalid body');
    return json(200, { url: `${origin(r)}/api/uploads/parts/${session.uploadId}/${partNumber}?sig=${session.secret}` });
  }));

  // The signed address: no session, no cookie; the signature is the right to write.
  router.add('PUT', '/uploads/parts/:uploadId/:partNumber', (r) => {
    const session = uploadsOf(r.store).sessions.get(r.params.uploadId!);
    if (!session || r.query.get('sig') !== session.secret) return fail(403, 'invalid signature');
    const etag = etagOf(r.raw);
    session.parts.set(Number(r.params.partNumber), { etag, bytes: Buffer.from(r.raw) });
    return { status: 200, headers: { ETag: etag, 'Access-Control-Expose-Headers': 'ETag' } };
  });

  router.add('POST', '/channels/:id/attachments/direct/complete', signedIn((r, user) => {
    const session = sessionOf(r, user.id);
    if (!session) return fail(404, 'upload not found');
    const listed = (r.body as Record<string, unknown>).parts;
    if (!Array.isArray(listed) || listed.length === 0) return fail(400, 'invalid body');
    const pieces: Buffer[] = [];
    for (const [i, entry] of listed.entries()) {
      const { partNumber, etag } = (entry ?? {}) as { partNumber?: unknown; etag?: unknown };
      const part = session.parts.get(Number(partNumber));
      if (partNumber !== i + 1 || !part || part.etag !== etag) return fail(400, 'invalid part list');
      pieces.push(part.bytes);
    }
    const bytes = Buffer.concat(pieces);
    // Like the object store behind the real service: the parts must add up to the announced size.
    if (bytes.length !== session.size) return fail(400, 'upload is incomplete');
    const quality = String((r.body as Record<string, unknown>).quality ?? '');
    const stored: StoredFile = { name: session.name, type: session.type, bytes, quality };
    uploadsOf(r.store).files.set(session.key, stored);
    uploadsOf(r.store).sessions.delete(session.uploadId);
    return json(200, record(`/uploads/attachments/${session.key}`, stored));
  }));

  router.add('POST', '/channels/:id/attachments/direct/abort', signedIn((r, user) => {
    const session = sessionOf(r, user.id);
    if (session) uploadsOf(r.store).sessions.delete(session.uploadId);
    return { status: 204 };
  }));

  const link = (r: ApiRequest, key: string) => {
    const store = uploadsOf(r.store);
    if (!store.files.has(key)) return fail(404, 'attachment not found');
    const token = randomBytes(12).toString('hex');
    const expiresAt = Date.now() + LINK_TTL_MS;
    store.links.set(token, { name: key, expiresAt });
    return json(200, { url: `${origin(r)}/api/uploads/signed/${token}`, expiresAt: new Date(expiresAt).toISOString() });
  };
  router.add('GET', '/attachments/:name/url', signedIn((r) => link(r, r.params.name!)));
  router.add('GET', '/attachments/previews/:name/url', signedIn((r) => link(r, `previews/${r.params.name!}`)));

  router.add('GET', '/uploads/signed/:token', (r) => {
    const entry = uploadsOf(r.store).links.get(r.params.token!);
    if (!entry || entry.expiresAt < Date.now()) return fail(403, 'link expired');
    const file = uploadsOf(r.store).files.get(entry.name);
    if (!file) return fail(404, 'attachment not found');
    return { status: 200, body: file.bytes, headers: { 'Content-Type': file.type } };
  });
}
