// The member's sticker library on the service and the import from Telegram, plus the one rule that
// turns a stored sticker into a message attachment. The import session is the server's record: it is
// passed on unchanged, and only its id, state and login link are read here.

import { defineCall, path, runCall } from '../core/api';
import { translate } from '../core/http/translate';
import type { Attachment, Message } from '../core/records/message';

export type StickerFormat = 'static' | 'animated' | 'video';

export interface StickerItem {
  id: string;
  fileUrl: string;
  previewUrl?: string;
  previewVideoUrl?: string;
  fileSize?: number;
  format: StickerFormat;
  emoji?: string;
  /** 0-based place in its pack. */
  position: number;
  width?: number;
  height?: number;
}

export interface StickerPack {
  id: string;
  title: string;
  shortName: string;
  items: StickerItem[];
  /** What an import answers besides `items`: the stickers it counts. */
  stickers?: unknown[];
}

/** A pack as an import session lists it, before it is in the library. */
export interface ImportablePack {
  sourcePackId: string;
  title?: string;
  shortName?: string;
  stickerType?: string;
  stickers: Array<{ sourceFileId?: string; [key: string]: unknown }>;
  [key: string]: unknown;
}

export interface ImportSession {
  id: string;
  state?: string;
  qrUrl?: string;
  [key: string]: unknown;
}

const LIBRARY_TIMEOUT_MS = 15_000;
// The import steps wait on Telegram through the server; the browser's own limits apply.
const IMPORT_TIMEOUT_MS = Infinity;
const FAILURE = { kind: 'error', fallback: 'apiErr.network' } as const;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function itemOf(raw: unknown, index: number): StickerItem | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== 'string' || typeof r.fileUrl !== 'string') return null;
  const format: StickerFormat = r.format === 'animated' || r.format === 'video' ? r.format : 'static';
  const item: StickerItem = { id: r.id, fileUrl: r.fileUrl, format, position: num(r.position) ?? index };
  if (text(r.previewUrl)) item.previewUrl = text(r.previewUrl);
  if (text(r.previewVideoUrl)) item.previewVideoUrl = text(r.previewVideoUrl);
  if (text(r.emoji)) item.emoji = text(r.emoji);
  const size = num(r.fileSize);
  if (size !== undefined) item.fileSize = size;
  const width = num(r.width);
  const height = num(r.height);
  if (width !== undefined) item.width = width;
  if (height !== undefined) item.height = height;
  return item;
}

/** A library pack as the service sends it; null for anything without an id. */
export function packOf(raw: unknown): StickerPack | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== 'string') return null;
  const items = Array.isArray(r.items) ? r.items.map(itemOf).filter((i): i is StickerItem => i !== null) : [];
  const pack: StickerPack = { id: r.id, title: text(r.title), shortName: text(r.shortName), items };
  if (Array.isArray(r.stickers)) pack.stickers = r.stickers;
  return pack;
}

const packsOf = (json: unknown): StickerPack[] => {
  const list = (json as { packs?: unknown } | null)?.packs;
  return Array.isArray(list) ? list.map(packOf).filter((p): p is StickerPack => p !== null) : [];
};

const sessionOf = (json: unknown): ImportSession => {
  const session = (json as { session?: unknown } | null)?.session;
  if (!session || typeof session !== 'object' || typeof (session as { id?: unknown }).id !== 'string') throw new Error(translate('apiErr.requestFailed'));
  return session as ImportSession;
};

const importableOf = (json: unknown): ImportablePack[] => {
  const list = (json as { packs?: unknown } | null)?.packs;
  return Array.isArray(list)
    ? list.filter((p): p is ImportablePack => !!p && typeof p === 'object' && typeof (p as { sourcePackId?: unknown }).sourcePackId === 'string')
      .map((p) => ({ ...p, stickers: Array.isArray(p.stickers) ? p.stickers : [] }))
    : [];
};

const session = (id: string) => path`/stickers/telegram/import-sessions/${id}`;

const listCall = defineCall<void, StickerPack[]>({ method: 'GET', path: () => '/stickers/packs', timeoutMs: LIBRARY_TIMEOUT_MS, failure: FAILURE, answer: packsOf });
const removeCall = defineCall<{ id: string }>({ method: 'DELETE', path: (a) => path`/stickers/packs/${a.id}`, timeoutMs: LIBRARY_TIMEOUT_MS, failure: FAILURE });
const startCall = defineCall<void, ImportSession>({ method: 'POST', path: () => '/stickers/telegram/import-sessions', body: () => ({}), timeoutMs: IMPORT_TIMEOUT_MS, failure: FAILURE, answer: sessionOf });
const stepCall = defineCall<{ id: string; step: 'phone' | 'code' | 'password'; value: string }, ImportSession>({
  method: 'POST',
  path: (a) => `${session(a.id)}/${a.step}`,
  body: (a) => ({ [a.step]: a.value }),
  timeoutMs: IMPORT_TIMEOUT_MS,
  failure: FAILURE,
  answer: sessionOf,
});
const importableCall = defineCall<{ id: string }, ImportablePack[]>({ method: 'GET', path: (a) => `${session(a.id)}/packs`, timeoutMs: IMPORT_TIMEOUT_MS, failure: FAILURE, answer: importableOf });
const importCall = defineCall<{ id: string; packs: ImportablePack[]; stickerFileIds?: string[] }, StickerPack[]>({
  method: 'POST',
  path: (a) => `${session(a.id)}/import`,
  body: (a) => ({
    packIds: a.packs.map((p) => p.sourcePackId),
    packs: a.packs,
    ...(a.stickerFileIds && a.stickerFileIds.length > 0 ? { stickerFileIds: a.stickerFileIds } : {}),
  }),
  timeoutMs: IMPORT_TIMEOUT_MS,
  failure: FAILURE,
  answer: packsOf,
});
const endCall = defineCall<{ id: string }>({ method: 'DELETE', path: (a) => session(a.id), timeoutMs: IMPORT_TIMEOUT_MS, failure: FAILURE });

export const stickerLibrary = {
  list: (signal?: AbortSignal) => runCall(listCall, undefined, signal ? { signal } : {}),
  remove: (id: string) => runCall(removeCall, { id }),
  startImport: () => runCall(startCall, undefined),
  /** The secrets go only into this one request body; nothing here keeps or logs them. */
  sendPhone: (id: string, phone: string) => runCall(stepCall, { id, step: 'phone', value: phone }),
  sendCode: (id: string, code: string) => runCall(stepCall, { id, step: 'code', value: code }),
  sendPassword: (id: string, password: string) => runCall(stepCall, { id, step: 'password', value: password }),
  importablePacks: (id: string) => runCall(importableCall, { id }),
  importPacks: (id: string, packs: ImportablePack[], stickerFileIds?: string[]) => runCall(importCall, stickerFileIds ? { id, packs, stickerFileIds } : { id, packs }),
  endImport: (id: string) => runCall(endCall, { id }),
};

export type StickerLibrary = typeof stickerLibrary;

export interface ImportProgress {
  packs: StickerPack[];
  packIndex: number;
  /** Stickers of the whole selection imported so far: 1, 2, 3 … across every pack. */
  done: number;
  total: number;
}

/**
 * Imports the packs one after another, each sticker with a source id in a request of its own (a pack
 * without such ids in one request). Packs answered again replace their earlier copy. A failure ends
 * the import with its error; what was imported before it stays on the server.
 */
export async function importStickerPacks(
  library: Pick<StickerLibrary, 'importPacks'>,
  sessionId: string,
  packs: readonly ImportablePack[],
  onProgress: (progress: ImportProgress) => void,
): Promise<StickerPack[]> {
  const collected = new Map<string, StickerPack>();
  const total = packs.reduce((sum, p) => sum + p.stickers.length, 0);
  let done = 0;
  const collect = (answer: StickerPack[]) => {
    for (const pack of answer) collected.set(pack.id, pack);
  };
  for (let index = 0; index < packs.length; index++) {
    const pack = packs[index]!;
    const ids = pack.stickers.map((s) => text(s.sourceFileId)).filter((id) => id !== '');
    if (ids.length === 0) {
      collect(await library.importPacks(sessionId, [pack]));
      done += pack.stickers.length;
      onProgress({ packs: [...collected.values()], packIndex: index, done, total });
    } else {
      for (const id of ids) {
        const one = { ...pack, stickers: pack.stickers.filter((s) => s.sourceFileId === id) };
        collect(await library.importPacks(sessionId, [one], [id]));
        done += 1;
        onProgress({ packs: [...collected.values()], packIndex: index, done, total });
      }
    }
    onProgress({ packs: [...collected.values()], packIndex: index + 1, done, total });
  }
  return [...collected.values()];
}

const BY_FORMAT: Record<StickerFormat, { type: string; ext: string }> = {
  video: { type: 'video/webm', ext: 'webm' },
  animated: { type: 'application/x-tgsticker', ext: 'tgs' },
  static: { type: 'image/webp', ext: 'webp' },
};

/** The attachment a picked sticker is sent as. */
export function stickerAttachment(pack: Pick<StickerPack, 'title' | 'shortName'>, item: StickerItem): Attachment {
  const { type, ext } = BY_FORMAT[item.format] ?? BY_FORMAT.static;
  const attachment: Attachment = {
    url: item.fileUrl,
    name: `${pack.shortName || 'sticker'}-${item.position + 1}.${ext}`,
    type,
    meta: {
      kind: 'sticker',
      stickerFormat: item.format,
      stickerEmoji: item.emoji ?? '',
      stickerPackTitle: pack.title,
      ...(item.previewVideoUrl ? { previewVideoUrl: item.previewVideoUrl } : {}),
      ...(item.width !== undefined ? { width: item.width } : {}),
      ...(item.height !== undefined ? { height: item.height } : {}),
    },
  };
  if (item.previewUrl) attachment.previewUrl = item.previewUrl;
  if (item.fileSize !== undefined) attachment.size = item.fileSize;
  return attachment;
}

/** The attachment fields of a message that carries the sticker, as the timeline reads them. */
export function stickerMessageFields(attachment: Attachment): Pick<Message, 'attachmentUrl' | 'attachmentPreviewUrl' | 'attachmentName' | 'attachmentType' | 'attachmentSize' | 'attachmentMeta'> {
  const fields: ReturnType<typeof stickerMessageFields> = {};
  if (attachment.url) fields.attachmentUrl = attachment.url;
  if (attachment.previewUrl) fields.attachmentPreviewUrl = attachment.previewUrl;
  if (attachment.name) fields.attachmentName = attachment.name;
  if (attachment.type) fields.attachmentType = attachment.type;
  if (attachment.size !== undefined) fields.attachmentSize = attachment.size;
  if (attachment.meta) fields.attachmentMeta = attachment.meta;
  return fields;
}

/** The sticker attachment a message entry carries, to send it again as it was. */
export function stickerAttachmentOf(message: Pick<Message, 'attachmentUrl' | 'attachmentPreviewUrl' | 'attachmentName' | 'attachmentType' | 'attachmentSize' | 'attachmentMeta'>): Attachment {
  const out: Attachment = {};
  if (message.attachmentUrl) out.url = message.attachmentUrl;
  if (message.attachmentPreviewUrl) out.previewUrl = message.attachmentPreviewUrl;
  if (message.attachmentName) out.name = message.attachmentName;
  if (message.attachmentType) out.type = message.attachmentType;
  if (message.attachmentSize !== undefined) out.size = message.attachmentSize;
  if (message.attachmentMeta) out.meta = message.attachmentMeta;
  return out;
}

// The library changes in the settings (an import, a removal) while pickers keep their packs: they
// are told, and ask again the next time they are open.
const libraryListeners = new Set<() => void>();

export function onStickerLibraryChanged(listener: () => void): () => void {
  libraryListeners.add(listener);
  return () => libraryListeners.delete(listener);
}

export function stickerLibraryChanged(): void {
  for (const listener of [...libraryListeners]) listener();
}
