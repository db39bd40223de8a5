// A message that carries several files says so in its content: the typed text and every
// uploaded attachment, in the order the files were chosen.

import type { Attachment } from '../../core/records/message';

export const ENVELOPE_TAG = 'attachments:v1';

export interface EnvelopeAttachment {
  url: string;
  previewUrl?: string;
  name: string;
  type: string;
  size: number;
  meta?: Record<string, unknown>;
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
      const entry: EnvelopeAttachment = { url: a.url ?? '', name: a.name ?? '', type: a.type ?? '', size: a.size ?? 0 };
      if (a.previewUrl) entry.previewUrl = a.previewUrl;
      if (a.meta) entry.meta = a.meta as Record<string, unknown>;
      return entry;
    }),
  };
  return JSON.stringify(envelope);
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
  const o = raw as Record<string, unknown>;
  if (!o || o.quorvale !== ENVELOPE_TAG || !Array.isArray(o.attachments)) return null;
  const attachments = o.attachments.filter((a): a is EnvelopeAttachment => {
    const e = a as Record<string, unknown> | null;
    return !!e && typeof e === 'object' && typeof e.url === 'string' && typeof e.name === 'string' && typeof e.type === 'string' && typeof e.size === 'number';
  });
  if (attachments.length === 0) return null;
  return { quorvale: ENVELOPE_TAG, text: typeof o.text === 'string' ? o.text : '', attachments };
}

/** What a list or quote shows for an envelope: its text, else its files' names; null for other content. */
export function envelopePreviewText(content: string): string | null {
  const envelope = parseAttachmentEnvelope(content);
  if (!envelope) return null;
  return envelope.text.trim() ? envelope.text : envelope.attachments.map((a) => a.name).join(', ');
}
