// The avatar crop's arithmetic: the image is laid over a square frame of side S at zoom z with its
// top-left corner at (x, y), and must always cover the frame.

export const CROP_OUTPUT = 512;
export const MAX_ZOOM_FACTOR = 6;
export const WHEEL_STEP = 1.12;
export const BUTTON_STEP = 1.16;
export const KEY_ZOOM_STEP = 1.12;
export const ARROW_STEP = 10;
export const ARROW_STEP_FAST = 28;
export const CROP_QUALITY = 0.92;

export interface CropView {
  zoom: number;
  x: number;
  y: number;
}

export interface CropImage {
  width: number;
  height: number;
}

/** The smallest zoom at which the image covers the frame. */
export function coverZoom(frame: number, image: CropImage): number {
  return Math.max(frame / image.width, frame / image.height);
}

/** The frame's side: 320 px, on narrow windows the smaller of 280 px and the width less 64 px. */
export function frameSide(windowWidth: number): number {
  return windowWidth <= 640 ? Math.min(280, windowWidth - 64) : 320;
}

/** Keeps the offset where the image still covers the frame. */
export function clampView(frame: number, image: CropImage, view: CropView): CropView {
  const minX = frame - image.width * view.zoom;
  const minY = frame - image.height * view.zoom;
  return { zoom: view.zoom, x: Math.min(0, Math.max(minX, view.x)), y: Math.min(0, Math.max(minY, view.y)) };
}

/** The view the dialog opens with (and a reset gives): cover zoom, centred. */
export function initialView(frame: number, image: CropImage): CropView {
  const zoom = coverZoom(frame, image);
  return clampView(frame, image, { zoom, x: (frame - image.width * zoom) / 2, y: (frame - image.height * zoom) / 2 });
}

/** Zooms to `next` around a point of the frame (its centre when none), keeping that image point under it. */
export function zoomAround(frame: number, image: CropImage, view: CropView, next: number, point?: { x: number; y: number }): CropView {
  const min = coverZoom(frame, image);
  const zoom = Math.min(min * MAX_ZOOM_FACTOR, Math.max(min, next));
  const px = point?.x ?? frame / 2;
  const py = point?.y ?? frame / 2;
  return clampView(frame, image, {
    zoom,
    x: px - ((px - view.x) / view.zoom) * zoom,
    y: py - ((py - view.y) / view.zoom) * zoom,
  });
}

export function moveBy(frame: number, image: CropImage, view: CropView, dx: number, dy: number): CropView {
  return clampView(frame, image, { zoom: view.zoom, x: view.x + dx, y: view.y + dy });
}

/** The square of the source image that the frame shows, in image pixels. */
export function sourceSquare(frame: number, view: CropView): { sx: number; sy: number; size: number } {
  return { sx: -view.x / view.zoom, sy: -view.y / view.zoom, size: frame / view.zoom };
}

/** The type the crop asks the engine for: PNG stays PNG, WebP stays WebP, the rest becomes JPEG. */
export function requestedType(fileType: string): string {
  if (fileType === 'image/png') return 'image/png';
  if (fileType === 'image/webp') return 'image/webp';
  return 'image/jpeg';
}

const EXTENSIONS: Record<string, string> = { 'image/png': 'png', 'image/webp': 'webp', 'image/jpeg': 'jpg' };

/**
 * The file handed on, named and typed after what the engine really encoded: an engine that cannot
 * write WebP answers PNG, and the name must then say PNG too.
 */
export function croppedFile(blob: Blob): File {
  const type = EXTENSIONS[blob.type] ? blob.type : 'image/png';
  return new File([blob], `avatar.${EXTENSIONS[type]!}`, { type });
}
