// Where a normalised frame point lies on a tile, and back: the video is letterboxed in the box,
// then the tile's own zoom (about the box centre) and pan apply.

export interface Size {
  width: number;
  height: number;
}

export interface Pan {
  x: number;
  y: number;
}

export interface FrameView {
  box: Size;
  video: Size;
  zoom: number;
  pan: Pan;
}

/** The letterboxed frame inside the box: origin and size, before zoom and pan. */
export function contentRect(box: Size, video: Size): { x: number; y: number; width: number; height: number } {
  if (video.width <= 0 || video.height <= 0 || box.width <= 0 || box.height <= 0) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.min(box.width / video.width, box.height / video.height);
  const width = video.width * scale;
  const height = video.height * scale;
  return { x: (box.width - width) / 2, y: (box.height - height) / 2, width, height };
}

export function toBox(view: FrameView, nx: number, ny: number): [number, number] {
  const c = contentRect(view.box, view.video);
  const cx = view.box.width / 2;
  const cy = view.box.height / 2;
  const x = c.x + nx * c.width;
  const y = c.y + ny * c.height;
  return [cx + (x - cx) * view.zoom + view.pan.x, cy + (y - cy) * view.zoom + view.pan.y];
}

const SLACK = 0.02;

/** A box position as a frame point, clamped to 0..1; null when it lies clearly outside the frame. */
export function fromBox(view: FrameView, bx: number, by: number): [number, number] | null {
  const c = contentRect(view.box, view.video);
  if (c.width === 0 || c.height === 0 || view.zoom <= 0) return null;
  const cx = view.box.width / 2;
  const cy = view.box.height / 2;
  const x = cx + (bx - view.pan.x - cx) / view.zoom;
  const y = cy + (by - view.pan.y - cy) / view.zoom;
  const nx = (x - c.x) / c.width;
  const ny = (y - c.y) / c.height;
  if (nx < -SLACK || nx > 1 + SLACK || ny < -SLACK || ny > 1 + SLACK) return null;
  return [Math.min(1, Math.max(0, nx)), Math.min(1, Math.max(0, ny))];
}
