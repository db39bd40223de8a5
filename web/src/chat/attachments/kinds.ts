// What an attachment is, read from its type and name the same way wherever it is shown.

import type { Attachment } from '../../core/records/message';

export type AttachmentKind = 'roundVideo' | 'voice' | 'audio' | 'video' | 'gif' | 'image' | 'sticker' | 'file';

/** The lower-cased extension of a name or address, without query or fragment. */
export function extensionOf(name: string): string {
  const bare = name.split(/[?#]/u)[0]!;
  const slash = bare.lastIndexOf('/');
  const last = bare.slice(slash + 1);
  const dot = last.lastIndexOf('.');
  return dot < 0 ? '' : last.slice(dot + 1).toLowerCase();
}

const AUDIO_EXT = new Set(['ogg', 'oga', 'opus', 'mp3', 'm4a', 'wav']);
const VIDEO_EXT = new Set(['webm', 'mp4', 'mov']);

export const isRoundVideoName = (name: string) => name.startsWith('circle-message-') || name.startsWith('circle-');
export const isVoiceName = (name: string) => name.startsWith('voice-message');

export function attachmentKind(attachment: Attachment): AttachmentKind {
  const name = attachment.name ?? '';
  const type = (attachment.type ?? '').toLowerCase();
  const ext = extensionOf(name);
  const round = isRoundVideoName(name);
  const voice = isVoiceName(name);
  // A sticker is drawn as one whatever its file type (a webp image, a webm clip).
  if (isSticker(attachment)) return 'sticker';
  if (round) return 'roundVideo';
  if (voice) return 'voice';
  if (type.startsWith('audio/') || AUDIO_EXT.has(ext)) return 'audio';
  if (type.startsWith('video/') || VIDEO_EXT.has(ext)) return 'video';
  if (type === 'image/gif' || name.toLowerCase().endsWith('.gif')) return 'gif';
  if (type.startsWith('image/')) return 'image';
  return 'file';
}

export function isSticker(attachment: Attachment): boolean {
  return attachment.meta?.kind === 'sticker' || (attachment.url ?? '').startsWith('/stickers/');
}

/** The type a video element is told to play. */
export function videoMimeType(attachment: Attachment): string {
  const type = attachment.type ?? '';
  if (type.startsWith('video/')) return type;
  const ext = extensionOf(attachment.name || attachment.url || '');
  if (ext === 'mp4') return 'video/mp4';
  if (ext === 'mov') return 'video/quicktime';
  return 'video/webm';
}

export function sizeLabel(size: number | undefined): string {
  if (!size || size <= 0) return '';
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

/** The badge of a file tile: the name's last part, at most four characters; empty means an icon. */
export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return '';
  return name.slice(dot + 1).slice(0, 4).toUpperCase();
}

export type LibraryKind = 'dangerous' | 'voice' | 'circleVideo' | 'gif' | 'image' | 'video' | 'audio' | 'document' | 'archive' | 'file';

const DANGEROUS_EXT = new Set(['exe', 'htm', 'html']);
const IMAGE_EXT = new Set(['jpg', 'jpeg', 'png', 'webp']);
const LIB_VIDEO_EXT = new Set(['m4v', 'mov', 'mp4', 'webm']);
const LIB_AUDIO_EXT = new Set(['m4a', 'mp3', 'oga', 'ogg', 'opus', 'wav']);
const DOCUMENT_EXT = new Set(['csv', 'doc', 'docx', 'pdf', 'ppt', 'pptx', 'txt', 'xls', 'xlsx']);

/** The media library's kind of a file; "dangerous" files are only ever downloaded. */
export function libraryKind(type: string | undefined, name: string | undefined): LibraryKind {
  const mime = (type ?? '').toLowerCase();
  const file = name ?? '';
  const ext = extensionOf(file);
  if (DANGEROUS_EXT.has(ext)) return 'dangerous';
  if (isVoiceName(file)) return 'voice';
  if (isRoundVideoName(file)) return 'circleVideo';
  if (ext === 'gif' || mime === 'image/gif') return 'gif';
  if (mime.startsWith('image/') || IMAGE_EXT.has(ext)) return 'image';
  if (mime.startsWith('video/') || LIB_VIDEO_EXT.has(ext)) return 'video';
  if (mime.startsWith('audio/') || LIB_AUDIO_EXT.has(ext)) return 'audio';
  if (DOCUMENT_EXT.has(ext)) return 'document';
  if (ext === 'zip') return 'archive';
  return 'file';
}

/** Files the page must never open itself: whatever they hold, they are saved, not shown. */
export function isDangerousFile(name: string | undefined, url?: string): boolean {
  return libraryKind('', name) === 'dangerous' || (!!url && libraryKind('', url) === 'dangerous');
}
