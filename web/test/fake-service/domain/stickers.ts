// The sticker library of each member and the Telegram import. The fake's Telegram account has a
// fixed login code and, when set, a two-step password; its packs are what a test gave it. Sticker
// files are small pictures the service draws itself and serves under /stickers/.

import type { Store } from '../store';
import { isRefusal, refuse, type Refusal } from './refusal';

export type StickerFormat = 'static' | 'animated' | 'video';

export interface StickerItemRow {
  id: string;
  fileUrl: string;
  previewUrl?: string;
  fileSize: number;
  format: StickerFormat;
  emoji: string;
  position: number;
  width: number;
  height: number;
}

export interface StickerPackRow {
  id: string;
  ownerId: string;
  title: string;
  shortName: string;
  items: StickerItemRow[];
}

export interface TelegramSticker {
  sourceFileId: string;
  emoji: string;
  format: StickerFormat;
}

export interface TelegramPack {
  sourcePackId: string;
  title: string;
  shortName: string;
  stickerType: string;
  stickers: TelegramSticker[];
}

/** The Telegram account every import signs in to. */
export interface TelegramAccount {
  code: string;
  password: string | null;
  packs: TelegramPack[];
}

export type ImportState = 'phone' | 'code' | 'password' | 'ready' | 'closed';

export interface ImportSessionRow {
  id: string;
  userId: string;
  state: ImportState;
  qrUrl: string;
}

/** The login code of the fake's Telegram account. */
export const TELEGRAM_CODE = '24680';
const NOT_READY = 'telegram sticker importer: telegram login is not ready';
const COLORS = ['#f97316', '#22c55e', '#3b82f6', '#e11d48', '#a855f7', '#eab308', '#14b8a6', '#f43f5e'];

export function defaultTelegramAccount(): TelegramAccount {
  return {
    code: TELEGRAM_CODE,
    password: null,
    packs: [
      { sourcePackId: 'tg-cats', title: 'Telegram Cats', shortName: 'tgcats', stickerType: 'regular', stickers: ['😺', '😸', '😹'].map((emoji, i) => ({ sourceFileId: `tg-cats-${i}`, emoji, format: 'static' as const })) },
      { sourcePackId: 'tg-dogs', title: 'Telegram Dogs', shortName: 'tgdogs', stickerType: 'regular', stickers: ['🐶', '🐕'].map((emoji, i) => ({ sourceFileId: `tg-dogs-${i}`, emoji, format: 'static' as const })) },
    ],
  };
}

/** A sticker picture: a coloured tile with its emoji, drawn once and kept by its path. */
function drawFile(store: Store, name: string, emoji: string, index: number): { url: string; size: number } {
  const color = COLORS[index % COLORS.length]!;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256"><rect x="8" y="8" width="240" height="240" rx="56" fill="${color}"/><text x="128" y="160" font-size="112" text-anchor="middle" fill="#fff" font-family="sans-serif">${escapeXml(emoji || String(index + 1))}</text></svg>`;
  const url = `/stickers/files/${name}.svg`;
  const bytes = Buffer.from(svg, 'utf8');
  store.stickers.files.set(url, { type: 'image/svg+xml', bytes });
  return { url, size: bytes.length };
}

function escapeXml(text: string): string {
  return text.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export interface SeedItem {
  emoji?: string;
  format?: StickerFormat;
  /** False: a video sticker whose preview is still being made. */
  preview?: boolean;
}

/** Puts a pack into a member's library, as an import would. */
export function addPack(store: Store, ownerId: string, pack: { title: string; shortName?: string; items: SeedItem[] }): StickerPackRow {
  const id = store.id('sp');
  const row: StickerPackRow = { id, ownerId, title: pack.title, shortName: pack.shortName ?? '', items: [] };
  pack.items.forEach((seed, position) => row.items.push(makeItem(store, id, position, seed)));
  store.stickers.packs.set(id, row);
  return row;
}

function makeItem(store: Store, packId: string, position: number, seed: SeedItem): StickerItemRow {
  const itemId = store.id('st');
  const format = seed.format ?? 'static';
  const drawn = drawFile(store, itemId, seed.emoji ?? '', position);
  const item: StickerItemRow = { id: itemId, fileUrl: drawn.url, fileSize: drawn.size, format, emoji: seed.emoji ?? '', position, width: 256, height: 256 };
  if (format !== 'static' && seed.preview !== false) item.previewUrl = drawn.url;
  if (format === 'static') item.previewUrl = drawn.url;
  void packId;
  return item;
}

export function packsOf(store: Store, userId: string): StickerPackRow[] {
  return [...store.stickers.packs.values()].filter((p) => p.ownerId === userId);
}

export function removePack(store: Store, userId: string, packId: string): true | Refusal {
  const pack = store.stickers.packs.get(packId);
  if (!pack || pack.ownerId !== userId) return refuse(404, 'sticker pack not found');
  store.stickers.packs.delete(packId);
  return true;
}

export function packView(pack: StickerPackRow) {
  return { id: pack.id, title: pack.title, shortName: pack.shortName, items: pack.items.map((i) => ({ ...i })) };
}

// --- the import from Telegram ---

export function startImport(store: Store, userId: string): ImportSessionRow {
  const id = store.id('tgi');
  const session: ImportSessionRow = { id, userId, state: 'phone', qrUrl: `tg://login?token=${id}` };
  store.stickers.imports.set(id, session);
  return session;
}

function sessionOf(store: Store, userId: string, id: string): ImportSessionRow | Refusal {
  const session = store.stickers.imports.get(id);
  if (!session || session.userId !== userId || session.state === 'closed') return refuse(404, 'import session not found');
  return session;
}

export function importStep(store: Store, userId: string, id: string, step: 'phone' | 'code' | 'password', value: unknown): ImportSessionRow | Refusal {
  const session = sessionOf(store, userId, id);
  if (isRefusal(session)) return session;
  const text = typeof value === 'string' ? value : '';
  const account = store.stickers.telegram;
  if (step === 'phone') {
    if (session.state !== 'phone') return refuse(409, NOT_READY);
    if (!/^\+\d{7,15}$/.test(text)) return refuse(400, 'invalid phone');
    session.state = 'code';
  } else if (step === 'code') {
    if (session.state !== 'code') return refuse(409, NOT_READY);
    if (text !== account.code) return refuse(400, 'invalid code');
    session.state = account.password ? 'password' : 'ready';
  } else {
    if (session.state !== 'password') return refuse(409, NOT_READY);
    if (text !== account.password) return refuse(400, 'invalid password');
    session.state = 'ready';
  }
  return session;
}

/** The session as the client gets it: no step's value ever travels back. */
export function sessionView(session: ImportSessionRow) {
  return { id: session.id, state: session.state, qrUrl: session.qrUrl };
}

export function importablePacks(store: Store, userId: string, id: string): TelegramPack[] | Refusal {
  const session = sessionOf(store, userId, id);
  if (isRefusal(session)) return session;
  if (session.state !== 'ready') return refuse(409, NOT_READY);
  return store.stickers.telegram.packs;
}

/** Imports the named packs (only the given stickers when some are named) into the member's library. */
export function importPacks(store: Store, userId: string, id: string, packIds: unknown, stickerFileIds: unknown): StickerPackRow[] | Refusal {
  const session = sessionOf(store, userId, id);
  if (isRefusal(session)) return session;
  if (session.state !== 'ready') return refuse(409, NOT_READY);
  const wanted = Array.isArray(packIds) ? packIds.filter((p): p is string => typeof p === 'string') : [];
  const only = Array.isArray(stickerFileIds) ? new Set(stickerFileIds.filter((s): s is string => typeof s === 'string')) : null;
  const out: StickerPackRow[] = [];
  for (const source of store.stickers.telegram.packs.filter((p) => wanted.includes(p.sourcePackId))) {
    const libraryId = `sp-${userId}-${source.sourcePackId}`;
    let row = store.stickers.packs.get(libraryId);
    if (!row) {
      row = { id: libraryId, ownerId: userId, title: source.title, shortName: source.shortName, items: [] };
      store.stickers.packs.set(libraryId, row);
    }
    const target = row;
    source.stickers.forEach((sticker, position) => {
      if (only && only.size > 0 && !only.has(sticker.sourceFileId)) return;
      if (target.items.some((i) => i.position === position)) return;
      target.items.push(makeItem(store, libraryId, position, sticker));
    });
    target.items.sort((a, b) => a.position - b.position);
    out.push(target);
  }
  return out;
}

export function endImport(store: Store, userId: string, id: string): true | Refusal {
  const session = sessionOf(store, userId, id);
  if (isRefusal(session)) return session;
  session.state = 'closed';
  return true;
}
