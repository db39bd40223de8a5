// What the client measures before an upload: image, video and audio dimensions and durations,
// and a small JPEG preview for large images and videos. Both are best effort: a slow or failed
// decode gives nothing and never holds the upload back.

import type { AttachmentMeta } from '../../core/records/message';

export const PREVIEW_MIN_BYTES = 524_288;
export const PREVIEW_SIDE = 720;
export const PREVIEW_QUALITY = 0.74;
export const PREVIEW_BACKGROUND = '#111219';
const PROBE_LIMIT_MS = 900;
const PREVIEW_LIMIT_MS = 1400;

export type MediaMeta = Pick<AttachmentMeta, 'width' | 'height' | 'durationMs'>;

function withLimit<T>(work: Promise<T | null>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    work.then((value) => resolve(value), () => resolve(null)).finally(() => clearTimeout(timer));
  });
}

const extension = (name: string) => (/\.([^.]+)$/.exec(name)?.[1] ?? '').toLowerCase();
export const isGif = (file: { type: string; name: string }) => file.type === 'image/gif' || extension(file.name) === 'gif';

/** Width and height from a GIF's header, or null. */
export function gifSize(head: Uint8Array): { width: number; height: number } | null {
  if (head.length < 10) return null;
  const magic = String.fromCharCode(...head.slice(0, 6));
  if (magic !== 'GIF87a' && magic !== 'GIF89a') return null;
  const width = head[6]! | (head[7]! << 8);
  const height = head[8]! | (head[9]! << 8);
  return width > 0 && height > 0 ? { width, height } : null;
}

/** The preview's size: the longest side at most 720 px, each side at least 1. */
export function previewSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, PREVIEW_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

export function previewName(name: string): string {
  const stem = name.replace(/\.[^.]*$/, '').trim();
  return `${stem || 'attachment'}.preview.jpg`;
}

export function previewEligible(file: { type: string; name: string; size: number }): boolean {
  return file.size > PREVIEW_MIN_BYTES && !isGif(file);
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('decode'));
    image.src = url;
  });
}

function loadMedia(url: string, kind: 'video' | 'audio'): Promise<HTMLVideoElement | HTMLAudioElement> {
  return new Promise((resolve, reject) => {
    const element = document.createElement(kind);
    element.preload = 'metadata';
    element.muted = true;
    if (element instanceof HTMLVideoElement) element.playsInline = true;
    element.onloadedmetadata = () => resolve(element);
    element.onerror = () => reject(new Error('decode'));
    element.src = url;
  });
}

const durationMs = (seconds: number) => (Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 1000) : undefined);

export function probeMediaMeta(file: File): Promise<MediaMeta | null> {
  return withLimit((async () => {
    if (isGif(file)) {
      return gifSize(new Uint8Array(await file.slice(0, 10).arrayBuffer()));
    }
    const url = URL.createObjectURL(file);
    try {
      if (file.type.startsWith('image/')) {
        const image = await loadImage(url);
        return { width: image.naturalWidth, height: image.naturalHeight };
      }
      if (file.type.startsWith('video/')) {
        const video = (await loadMedia(url, 'video')) as HTMLVideoElement;
        const meta: MediaMeta = {};
        if (video.videoWidth > 0 && video.videoHeight > 0) Object.assign(meta, { width: video.videoWidth, height: video.videoHeight });
        const ms = durationMs(video.duration);
        if (ms !== undefined) meta.durationMs = ms;
        return meta;
      }
      if (file.type.startsWith('audio/')) {
        const ms = durationMs((await loadMedia(url, 'audio')).duration);
        return ms === undefined ? {} : { durationMs: ms };
      }
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
  })(), PROBE_LIMIT_MS);
}

function draw(source: CanvasImageSource, width: number, height: number, name: string): Promise<File | null> {
  const size = previewSize(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d', { alpha: false });
  if (!context) return Promise.resolve(null);
  context.fillStyle = PREVIEW_BACKGROUND;
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(source, 0, 0, size.width, size.height);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob ? new File([blob], previewName(name), { type: 'image/jpeg' }) : null), 'image/jpeg', PREVIEW_QUALITY));
}

const IMAGE_EXT = new Set(['gif', 'jpeg', 'jpg', 'png', 'webp']);
const VIDEO_EXT = new Set(['m4v', 'mov', 'mp4', 'webm']);

export function makeUploadPreview(file: File): Promise<{ file: File; meta: MediaMeta } | null> {
  if (!previewEligible(file)) return Promise.resolve(null);
  return withLimit((async () => {
    const ext = extension(file.name);
    const url = URL.createObjectURL(file);
    try {
      if (file.type.startsWith('image/') || IMAGE_EXT.has(ext)) {
        const image = await loadImage(url);
        const made = await draw(image, image.naturalWidth, image.naturalHeight, file.name);
        return made ? { file: made, meta: { width: image.naturalWidth, height: image.naturalHeight } } : null;
      }
      if (file.type.startsWith('video/') || VIDEO_EXT.has(ext)) {
        const video = (await loadMedia(url, 'video')) as HTMLVideoElement;
        if (Number.isFinite(video.duration) && video.duration > 0.2) video.currentTime = Math.min(0.18, Math.max(0.06, video.duration * 0.08));
        await new Promise<void>((resolve, reject) => {
          const ready = () => (video.videoWidth > 0 ? resolve() : undefined);
          video.addEventListener('loadeddata', ready);
          video.addEventListener('canplay', ready);
          video.addEventListener('seeked', ready);
          video.addEventListener('error', () => reject(new Error('decode')));
          ready();
        });
        const made = await draw(video, video.videoWidth, video.videoHeight, file.name);
        const meta: MediaMeta = { width: video.videoWidth, height: video.videoHeight };
        const ms = durationMs(video.duration);
        if (ms !== undefined) meta.durationMs = ms;
        return made ? { file: made, meta } : null;
      }
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
  })(), PREVIEW_LIMIT_MS);
}
