// What a conversation row says: its preview line, the time of its newest message and the mark at
// its end (the unread count, or whether my newest message was delivered or read).

import type { DmConversation } from '../core/records/people';

const DAY_MS = 86_400_000;
const formats = new Map<string, Intl.DateTimeFormat>();

function format(locale: string, options: Intl.DateTimeFormatOptions, key: string): Intl.DateTimeFormat {
  let f = formats.get(`${locale}|${key}`);
  if (!f) formats.set(`${locale}|${key}`, (f = new Intl.DateTimeFormat(locale, options)));
  return f;
}

export function rowLocale(language: string): string {
  return language.startsWith('en') ? 'en-US' : 'ru-RU';
}

/** The clock time today, the short weekday within the last 7 whole days, else day and month. */
export function rowTime(at: string | undefined, now: Date, locale: string): string {
  if (!at) return '';
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return '';
  const sameDay = date.getFullYear() === now.getFullYear() && date.getMonth() === now.getMonth() && date.getDate() === now.getDate();
  if (sameDay) return format(locale, { hour: '2-digit', minute: '2-digit', hour12: false }, 'time').format(date);
  if (Math.floor((now.getTime() - date.getTime()) / DAY_MS) < 7 && date.getTime() <= now.getTime()) return format(locale, { weekday: 'short' }, 'weekday').format(date);
  return format(locale, { day: '2-digit', month: '2-digit' }, 'date').format(date);
}

/** The preview line of a row, with "You:" before my own newest message. */
export function rowPreview(row: DmConversation, currentUserId: string, t: (key: string, options?: Record<string, unknown>) => string): string {
  if (row.isEmpty) return t('homeMessenger.emptyDmPreview');
  let body: string;
  if (row.lastMessageDeleted) body = t('homeMessenger.messageDeleted');
  else if (!row.preview.trim() && row.lastMessageHasAttachment) body = t('homeMessenger.attachment');
  else body = row.preview.trim() ? row.preview : '…';
  return row.lastMessageAuthorId === currentUserId ? t('homeMessenger.youPrefix', { body }) : body;
}

export type RowMark = { kind: 'unread'; text: string } | { kind: 'read' } | { kind: 'sent' } | null;

/** The unread count ("99+" above 99), else a check or a double check for my newest message. */
export function rowMark(row: DmConversation, currentUserId: string): RowMark {
  if (row.unreadCount > 0) return { kind: 'unread', text: row.unreadCount > 99 ? '99+' : String(row.unreadCount) };
  if (row.isEmpty || row.lastMessageAuthorId !== currentUserId || !row.lastMessageId) return null;
  return row.readByOther ? { kind: 'read' } : { kind: 'sent' };
}
