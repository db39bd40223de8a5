// A message that carries several files says so in its content: the typed text and every
// uploaded attachment, in the order the files were chosen. Other clients and stored messages
// read these keys in this order, so the writer keeps it exactly.

import type { Attachment, AttachmentMeta, Message } from '../../core/records/message';

export const ENVELOPE_TAG = 'attachments:v1';

export interface EnvelopeAttachment {
  url: string;
  previewUrl?: string;
  name: string;
  type: string;
  size: number;
  meta?: AttachmentMeta & Record<string, unknown>;
}

export interface AttachmentEnvelope {
  quorvale: typeof ENVELOPE_TAG;
  text: string;
  attachments: EnvelopeAttachment[];
}

export function buildAttachmentEnvelope(text: string, attachments: readonly Attachment[]): string {
  const envelope: AttachmentEnvelope = {
    quorvale: ENVELOPE_TAG,
    text,
    attachments: attachments.map((a) => {
      const entry = { url: a.url ?? '' } as EnvelopeAttachment;
      if (a.previewUrl) entry.previewUrl = a.previewUrl;
      entry.name = a.name ?? '';
      entry.type = a.type ?? '';
      entry.size = a.size ?? 0;
      if (a.meta) entry.meta = a.meta as EnvelopeAttachment['meta'];
      return entry;
    }),
  };
  return JSON.stringify(envelope);
}

function isEntry(value: unknown): value is EnvelopeAttachment {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  return typeof e.url === 'string' && typeof e.name === 'string' && typeof e.type === 'string' && typeof e.size === 'number';
}

export function parseAttachmentEnvelope(content: string): AttachmentEnvelope | null {
  const text = content.trim();
  if (!text.startsWith('{')) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (o.quorvale !== ENVELOPE_TAG || !Array.isArray(o.attachments)) return null;
  const attachments = o.attachments.filter(isEntry);
  if (attachments.length === 0) return null;
  return { quorvale: ENVELOPE_TAG, text: typeof o.text === 'string' ? o.text : '', attachments };
}

/** Everything a message carries: the envelope's files, else the list, else the single file. */
export function messageAttachments(message: Message): Attachment[] {
  const envelope = parseAttachmentEnvelope(message.content ?? '');
  if (envelope) return envelope.attachments;
  if (message.attachments && message.attachments.length > 0) return message.attachments;
  if (!message.attachmentUrl) return [];
  const single: Attachment = {
    url: message.attachmentUrl,
    name: message.attachmentName || 'file',
    type: message.attachmentType ?? '',
    size: message.attachmentSize ?? 0,
  };
  if (message.attachmentPreviewUrl) single.previewUrl = message.attachmentPreviewUrl;
  if (message.attachmentMeta) single.meta = message.attachmentMeta;
  return [single];
}

/** The words a message shows beside its files: the envelope's text, else the content itself. */
export function messageText(content: string): string {
  return parseAttachmentEnvelope(content)?.text ?? content;
}

/** What a list or quote shows for an envelope: its text, else its files' names; null for other content. */
export function envelopePreviewText(content: string): string | null {
  const envelope = parseAttachmentEnvelope(content);
  if (!envelope) return null;
  return envelope.text.trim() ? envelope.text : envelope.attachments.map((a) => a.name).join(', ');
}
