// The media library's list: one entry per attachment and per link of the channel's messages,
// sorted into tabs and months, over a message list that only ever grows as history pages in.

import type { Message } from '../../core/records/message';
import { parseMessage, type Inline } from '../format/parse';
import { messageAttachments, messageText, parseAttachmentEnvelope } from '../content/envelope';
import { structuredContent } from '../content/structured';
import { libraryKind, type LibraryKind } from '../attachments/kinds';

export type LibraryTab = 'media' | 'voice' | 'audio' | 'file' | 'link';
export const TAB_ORDER: readonly LibraryTab[] = ['media', 'voice', 'audio', 'file', 'link'];

export interface LibraryLink {
  raw: string;
  href: string;
  host: string;
}

export interface LibraryEntry {
  id: string;
  messageId: string;
  authorUsername: string;
  content: string;
  url: string;
  previewUrl?: string;
  name: string;
  type: string;
  size: number;
  meta?: Message['attachmentMeta'];
  timestamp: string;
  kind: LibraryKind | 'link';
  tab: LibraryTab;
  link?: LibraryLink;
}

export function tabOf(kind: LibraryKind | 'link'): LibraryTab {
  switch (kind) {
    case 'image':
    case 'gif':
    case 'video':
    case 'circleVideo':
      return 'media';
    case 'voice':
      return 'voice';
    case 'audio':
      return 'audio';
    case 'link':
      return 'link';
    default:
      return 'file';
  }
}

function collectLinks(inlines: readonly Inline[], out: LibraryLink[]): void {
  for (const node of inlines) {
    if (node.kind === 'link') out.push({ raw: node.text, href: node.href, host: node.host.replace(/^www\./iu, '') });
    else if ('children' in node) collectLinks(node.children, out);
  }
}

export function messageLinks(text: string): LibraryLink[] {
  const out: LibraryLink[] = [];
  for (const block of parseMessage(text, { mentions: false })) if (block.kind !== 'codeBlock') collectLinks(block.children, out);
  return out;
}

export function messageEntries(message: Message): LibraryEntry[] {
  if (message.deleted) return [];
  const text = messageText(message.content ?? '');
  const base = { messageId: message.id, authorUsername: message.authorUsername, content: text, timestamp: message.timestamp };
  const attachments = messageAttachments(message);
  const listed = !!parseAttachmentEnvelope(message.content ?? '') || (message.attachments?.length ?? 0) > 0;
  const entries: LibraryEntry[] = attachments.map((a, i) => {
    const kind = libraryKind(a.type, a.name);
    const entry: LibraryEntry = { ...base, id: listed ? `${message.id}:attachment:${i}` : `${message.id}:attachment`, url: a.url ?? '', name: a.name ?? '', type: a.type ?? '', size: a.size ?? 0, kind, tab: tabOf(kind) };
    if (a.previewUrl) entry.previewUrl = a.previewUrl;
    if (a.meta) entry.meta = a.meta;
    return entry;
  });
  // A poll or a task list is not words: its JSON keys ("vostrel.poll") would read as hosts.
  const links = structuredContent(message.content ?? '') ? [] : messageLinks(text);
  links.forEach((link, i) => {
    entries.push({ ...base, id: `${message.id}:link:${i}`, url: link.href, name: link.raw, type: '', size: 0, kind: 'link', tab: 'link', link });
  });
  return entries;
}

const time = (timestamp: string) => {
  const t = new Date(timestamp).getTime();
  return Number.isFinite(t) ? t : 0;
};

/** Every entry of the messages, newest first. */
export function libraryEntries(messages: readonly Message[]): LibraryEntry[] {
  return messages.flatMap(messageEntries).sort((a, b) => time(b.timestamp) - time(a.timestamp));
}

export function tabCounts(entries: readonly LibraryEntry[]): Record<LibraryTab, number> {
  const counts: Record<LibraryTab, number> = { media: 0, voice: 0, audio: 0, file: 0, link: 0 };
  for (const entry of entries) counts[entry.tab]++;
  return counts;
}

export function firstTab(counts: Record<LibraryTab, number>, initial?: LibraryTab): LibraryTab {
  return initial ?? TAB_ORDER.find((tab) => counts[tab] > 0) ?? 'media';
}

export interface MonthGroup {
  key: string;
  title: string;
  entries: LibraryEntry[];
}

export function monthGroups(entries: readonly LibraryEntry[], locale = 'ru-RU', now = new Date()): MonthGroup[] {
  const groups: MonthGroup[] = [];
  for (const entry of entries) {
    const date = new Date(entry.timestamp);
    const valid = !Number.isNaN(date.getTime());
    const key = valid ? `${date.getFullYear()}-${date.getMonth()}` : 'unknown';
    let group = groups[groups.length - 1];
    if (!group || group.key !== key) {
      const options: Intl.DateTimeFormatOptions = date.getFullYear() === now.getFullYear() ? { month: 'long' } : { month: 'long', year: 'numeric' };
      const text = valid ? new Intl.DateTimeFormat(locale, options).format(date) : '';
      group = { key, title: text.charAt(0).toLocaleUpperCase(locale) + text.slice(1), entries: [] };
      groups.push(group);
    }
    group.entries.push(entry);
  }
  return groups;
}

function attachmentSignature(m: Message): string {
  const meta = m.attachmentMeta;
  return JSON.stringify([m.authorUsername, m.content, m.attachmentUrl, m.attachmentPreviewUrl, m.attachmentName, m.attachmentType, m.attachmentSize, meta?.width, meta?.height, meta?.durationMs, meta?.previewVideoUrl, m.timestamp, !!m.deleted,
    (m.attachments ?? []).map((a) => [a.url, a.previewUrl, a.name, a.type, a.size, a.meta?.width, a.meta?.height, a.meta?.durationMs, a.meta?.previewVideoUrl])]);
}

/**
 * The held list with new copies merged in by id: a held message is replaced only when something
 * the library shows changed, and nothing held is ever dropped. Sorted by timestamp, oldest first.
 */
export function mergeMessages(held: readonly Message[], incoming: readonly Message[]): Message[] {
  const byId = new Map(held.map((m) => [m.id, m] as const));
  let changed = false;
  for (const message of incoming) {
    const current = byId.get(message.id);
    if (current && attachmentSignature(current) === attachmentSignature(message)) continue;
    byId.set(message.id, message);
    changed = true;
  }
  if (!changed) return held as Message[];
  return [...byId.values()].sort((a, b) => time(a.timestamp) - time(b.timestamp) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export const MAX_LOAD_FAILURES = 3;

export interface LoadState {
  sentinelVisible: boolean;
  tabEmpty: boolean;
  hasMore: boolean;
  loading: boolean;
  callerLoading: boolean;
  failures: number;
}

export function shouldLoadOlder(s: LoadState): boolean {
  return (s.sentinelVisible || s.tabEmpty) && s.hasMore && !s.loading && !s.callerLoading && s.failures < MAX_LOAD_FAILURES;
}

/** A horizontal swipe between tabs: at least 56 px and clearly more sideways than up or down. */
export function tabSwipe(dx: number, dy: number): -1 | 0 | 1 {
  if (Math.abs(dx) < 56 || Math.abs(dx) <= 1.25 * Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}
