// Attachment uploads over HTTP: the plain multipart route, the direct protocol (init, a signed
// address per part, parts sent by the client with ETags, complete and abort), and short-lived
// signed links to what was stored. Tests compare what lands here with the file sent.

import {
  abortDirectUpload, beginDirectUpload, CHUNK_SIZE, completeDirectUpload, directUploadOf, keepFile, linkedFile, putPart, signLink, storedName,
} from '../domain/uploads';
import { blockedBetween } from '../domain/directMessages';
import { refuse, type Refusal } from '../domain/refusal';
import { memberChannel } from '../domain/servers';
import { answerRefusal, bodyOf, fail, isRefusal, json, type ApiRequest, type Router } from '../router';
import type { StoredFile, UserRow } from '../store';

export { CHUNK_SIZE } from '../domain/uploads';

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

type Access = (r: ApiRequest, user: UserRow) => Refusal | null;

const channelAccess: Access = (r, user) => {
  const access = memberChannel(r.store, user.id, r.params.id!);
  return isRefusal(access) ? access : null;
};

/** A conversation's files: to a member who exists, is someone else, and neither blocks the other. */
const conversationAccess: Access = (r, user) => {
  const other = r.params.id!;
  if (other === user.id || !r.store.users.has(other)) return refuse(404, 'user not found');
  return blockedBetween(r.store, user.id, other) ? refuse(403, 'заблокировано') : null;
};

/** The same upload routes below a channel and below a conversation, each with its own access rule. */
function attachmentRoutes(router: Router, prefix: string, allowed: Access): void {
  router.signedIn('POST', `${prefix}/attachments`, (r, user) => {
    const refused = allowed(r, user);
    if (refused) return answerRefusal(refused);
    const parts = parseMultipart(r.raw, String(r.headers['content-type'] ?? ''));
    const file = parts?.find((p) => p.name === 'file' && p.filename !== undefined);
    if (!file) return fail(400, 'file is required');
    const quality = parts?.find((p) => p.name === 'quality')?.data.toString('utf8') ?? '';
    const stored: StoredFile = { name: file.filename ?? 'file', type: file.type || 'application/octet-stream', bytes: file.data, quality };
    const key = storedName(stored.name);
    keepFile(r.store, key, stored);
    let previewPath: string | undefined;
    const preview = parts?.find((p) => p.name === 'preview' && p.filename !== undefined);
    if (preview) {
      const previewKey = `previews/${storedName(preview.filename ?? 'preview.jpg')}`;
      keepFile(r.store, previewKey, { name: preview.filename ?? 'preview.jpg', type: preview.type, bytes: preview.data, quality: '' });
      previewPath = `/uploads/attachments/${previewKey}`;
    }
    return json(200, record(`/uploads/attachments/${key}`, stored, previewPath));
  });

  router.signedIn('POST', `${prefix}/attachments/direct/init`, (r, user) => {
    const refused = allowed(r, user);
    if (refused) return answerRefusal(refused);
    const body = bodyOf(r);
    const size = typeof body.size === 'number' && body.size >= 0 ? body.size : -1;
    if (size < 0 || typeof body.name !== 'string') return fail(400, 'invalid body');
    const upload = beginDirectUpload(r.store, user.id, {
      name: body.name, type: typeof body.type === 'string' ? body.type : '', size,
      chunkSize: typeof body.chunkSize === 'number' ? body.chunkSize : CHUNK_SIZE,
    });
    return json(200, { key: upload.key, uploadId: upload.uploadId, partCount: Math.max(1, Math.ceil(size / upload.chunkSize)), chunkSize: upload.chunkSize });
  });

  const uploadOf = (r: ApiRequest, userId: string) => {
    const body = bodyOf(r);
    return directUploadOf(r.store, String(body.uploadId ?? ''), body.key, userId);
  };

  router.signedIn('POST', `${prefix}/attachments/direct/part`, (r, user) => {
    const upload = uploadOf(r, user.id);
    if (!upload) return fail(404, 'upload not found');
    const partNumber = Number(bodyOf(r).partNumber);
    if (!Number.isInteger(partNumber) || partNumber < 1) return fail(400, 'invalid body');
    return json(200, { url: `${origin(r)}/api/uploads/parts/${upload.uploadId}/${partNumber}?sig=${upload.secret}` });
  });

  router.signedIn('POST', `${prefix}/attachments/direct/complete`, (r, user) => {
    const upload = uploadOf(r, user.id);
    if (!upload) return fail(404, 'upload not found');
    const body = bodyOf(r);
    const stored = completeDirectUpload(r.store, upload, body.parts, String(body.quality ?? ''));
    if (isRefusal(stored)) return answerRefusal(stored);
    return json(200, record(`/uploads/attachments/${upload.key}`, stored));
  });

  router.signedIn('POST', `${prefix}/attachments/direct/abort`, (r, user) => {
    abortDirectUpload(r.store, uploadOf(r, user.id));
    return { status: 204 };
  });
}

export function uploadRoutes(router: Router): void {
  attachmentRoutes(router, '/channels/:id', channelAccess);
  attachmentRoutes(router, '/dm/:id', conversationAccess);

  // The signed address: no session, no cookie; the signature is the right to write.
  router.add('PUT', '/uploads/parts/:uploadId/:partNumber', (r) => {
    const etag = putPart(r.store, r.params.uploadId!, r.query.get('sig'), Number(r.params.partNumber), r.raw);
    if (isRefusal(etag)) return answerRefusal(etag);
    return { status: 200, headers: { ETag: etag, 'Access-Control-Expose-Headers': 'ETag' } };
  });

  const link = (r: ApiRequest, key: string) => {
    const signed = signLink(r.store, key);
    if (isRefusal(signed)) return answerRefusal(signed);
    return json(200, { url: `${origin(r)}/api/uploads/signed/${signed.token}`, expiresAt: new Date(signed.expiresAt).toISOString() });
  };
  router.signedIn('GET', '/attachments/:name/url', (r) => link(r, r.params.name!));
  router.signedIn('GET', '/attachments/previews/:name/url', (r) => link(r, `previews/${r.params.name!}`));

  router.add('GET', '/uploads/signed/:token', (r) => {
    const file = linkedFile(r.store, r.params.token!);
    if (isRefusal(file)) return answerRefusal(file);
    return { status: 200, body: file.bytes, headers: { 'Content-Type': file.type } };
  });
}
