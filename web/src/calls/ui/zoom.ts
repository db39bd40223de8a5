// Zoom of a screen tile: 1 to 4, 0.2 per wheel step, two decimals; pinch scales from where it began.

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

const clamp = (z: number) => Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 100) / 100;

export function zoomByWheel(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  return clamp(zoom + (deltaY < 0 ? 0.2 : -0.2));
}

export function zoomByPinch(startZoom: number, startDistance: number, distance: number): number {
  if (!(startDistance > 0)) return startZoom;
  return clamp((distance / startDistance) * startZoom);
}
