// What the source card of a discussion shows of its message: for a deleted one nothing but that it
// was deleted; otherwise its words (an envelope's text, else the content) and its first file as a
// reference for the attachment helpers, never as an address of its own.

import type { Message } from '../../core/records/message';
import { messageAttachments, parseAttachmentEnvelope } from '../content/envelope';

export type SourceContent =
  | { kind: 'deleted' }
  | { kind: 'message'; text: string; attachment: { reference: string; name: string } | null };

export function sourceContent(message: Message): SourceContent {
  if (message.deleted) return { kind: 'deleted' };
  const envelope = parseAttachmentEnvelope(message.content);
  const text = envelope ? envelope.text : message.content;
  const first = messageAttachments(message)[0];
  const reference = first?.url?.trim() ?? '';
  if (!reference) return { kind: 'message', text, attachment: null };
  // The single file's record names it only when the message did; an unnamed one is "Attachment".
  const name = envelope || message.attachments?.length ? first?.name ?? '' : message.attachmentName ?? '';
  return { kind: 'message', text, attachment: { reference, name } };
}

/** The author's name as rows show it: the known user's, the message's, else the id's start. */
export function sourceAuthorName(message: Message, knownUsername: string | undefined): string {
  return knownUsername || message.authorUsername || message.authorId.slice(0, 8);
}
