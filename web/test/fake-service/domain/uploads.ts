// Attachments with a real byte store: files kept by name, the direct protocol's upload sessions
// (a signed address per part, parts with ETags, a complete that must add up) and short-lived links.

import { createHash, randomBytes } from 'node:crypto';
import { refuse, type Refusal } from './refusal';
import type { DirectUploadRow, Store, StoredFile } from '../store';

export const CHUNK_SIZE = 8 * 1024 * 1024;
const LINK_TTL_MS = 5 * 60_000;
let counter = 0;

/** A unique stored name that keeps the tail of the original one, readable in links. */
export function storedName(original: string): string {
  counter += 1;
  const clean = original.replace(/[^A-Za-z0-9._-]+/g, '_').slice(-80) || 'file';
  return `${Date.now().toString(36)}${counter.toString(36)}-${clean}`;
}

export const etagOf = (bytes: Buffer) => `"${createHash('md5').update(bytes).digest('hex')}"`;

export function keepFile(store: Store, key: string, file: StoredFile): void {
  store.uploads.files.set(key, file);
}

/** A direct upload of `size` bytes in parts of at least the service's chunk size. */
export function beginDirectUpload(store: Store, userId: string, init: { name: string; type: string; size: number; chunkSize: number }): DirectUploadRow {
  const row: DirectUploadRow = {
    key: storedName(init.name), uploadId: randomBytes(8).toString('hex'), userId, name: init.name,
    type: init.type || 'application/octet-stream', size: init.size, chunkSize: Math.max(CHUNK_SIZE, init.chunkSize),
    secret: randomBytes(12).toString('hex'), parts: new Map(),
  };
  store.uploads.direct.set(row.uploadId, row);
  return row;
}

export function directUploadOf(store: Store, uploadId: string, key: unknown, userId: string): DirectUploadRow | null {
  const row = store.uploads.direct.get(uploadId);
  return row && row.key === key && row.userId === userId ? row : null;
}

/** A part sent to its signed address; the signature is the right to write. */
export function putPart(store: Store, uploadId: string, sig: string | null, partNumber: number, bytes: Buffer): string | Refusal {
  const row = store.uploads.direct.get(uploadId);
  if (!row || sig !== row.secret) return refuse(403, 'invalid signature');
  const etag = etagOf(bytes);
  row.parts.set(partNumber, { etag, bytes: Buffer.from(bytes) });
  return etag;
}

/**
 * Joins the listed parts into the stored file. Like the object store behind the real service, the
 * list must name every part in order with its tag, and the parts must add up to the announced size.
 */
export function completeDirectUpload(store: Store, row: DirectUploadRow, listed: unknown, quality: string): StoredFile | Refusal {
  if (!Array.isArray(listed) || listed.length === 0) return refuse(400, 'invalid body');
  const pieces: Buffer[] = [];
  for (const [i, entry] of listed.entries()) {
    const { partNumber, etag } = (entry ?? {}) as { partNumber?: unknown; etag?: unknown };
    const part = row.parts.get(Number(partNumber));
    if (partNumber !== i + 1 || !part || part.etag !== etag) return refuse(400, 'invalid part list');
    pieces.push(part.bytes);
  }
  const bytes = Buffer.concat(pieces);
  if (bytes.length !== row.size) return refuse(400, 'upload is incomplete');
  const stored: StoredFile = { name: row.name, type: row.type, bytes, quality };
  store.uploads.files.set(row.key, stored);
  store.uploads.direct.delete(row.uploadId);
  return stored;
}

export function abortDirectUpload(store: Store, row: DirectUploadRow | null): void {
  if (row) store.uploads.direct.delete(row.uploadId);
}

/** A link to a stored file that works for a few minutes without a session. */
export function signLink(store: Store, key: string): { token: string; expiresAt: number } | Refusal {
  if (!store.uploads.files.has(key)) return refuse(404, 'attachment not found');
  const token = randomBytes(12).toString('hex');
  const expiresAt = Date.now() + LINK_TTL_MS;
  store.uploads.links.set(token, { name: key, expiresAt });
  return { token, expiresAt };
}

export function linkedFile(store: Store, token: string): StoredFile | Refusal {
  const entry = store.uploads.links.get(token);
  if (!entry || entry.expiresAt < Date.now()) return refuse(403, 'link expired');
  return store.uploads.files.get(entry.name) ?? refuse(404, 'attachment not found');
}
