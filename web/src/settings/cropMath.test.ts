import { describe, expect, it } from 'vitest';
import { clampView, coverZoom, croppedFile, frameSide, initialView, moveBy, requestedType, sourceSquare, zoomAround } from './cropMath';

const covers = (frame: number, image: { width: number; height: number }, v: { zoom: number; x: number; y: number }) =>
  v.x <= 0 && v.y <= 0 && v.x + image.width * v.zoom >= frame - 1e-9 && v.y + image.height * v.zoom >= frame - 1e-9;

describe('avatar crop arithmetic', () => {
  const S = 320;
  const wide = { width: 800, height: 400 };

  it.each([
    ['800 × 400 opens at S/400, filling the frame vertically, centred', wide, { zoom: 0.8, x: -160, y: 0 }],
    ['400 × 800 opens at S/400, centred vertically', { width: 400, height: 800 }, { zoom: 0.8, x: 0, y: -160 }],
    ['a square opens exactly covering', { width: 640, height: 640 }, { zoom: 0.5, x: 0, y: 0 }],
    ['a small image is enlarged to cover', { width: 100, height: 200 }, { zoom: 3.2, x: 0, y: -160 }],
  ])('%s', (_name, image, expected) => {
    const view = initialView(S, image);
    expect(view.zoom).toBeCloseTo(expected.zoom);
    expect(view.x).toBeCloseTo(expected.x);
    expect(view.y).toBeCloseTo(expected.y);
    expect(covers(S, image, view)).toBe(true);
  });

  it('an 800 × 400 image at cover zoom moves only horizontally, within its edges', () => {
    const view = initialView(S, wide);
    expect(moveBy(S, wide, view, 0, 50)).toEqual({ zoom: 0.8, x: -160, y: 0 });
    expect(moveBy(S, wide, view, 100, 0).x).toBeCloseTo(-60);
    expect(moveBy(S, wide, view, 500, 0).x).toBe(0);
    expect(moveBy(S, wide, view, -1000, 0).x).toBeCloseTo(-320);
  });

  it.each([
    ['from the minimum, around the centre', undefined],
    ['around a corner', { x: 0, y: 0 }],
    ['around the far corner', { x: S, y: S }],
  ])('zooming in and out %s keeps the frame covered and stays in range', (_name, point) => {
    let view = initialView(S, wide);
    const min = coverZoom(S, wide);
    for (const factor of [1.16, 1.16, 3, 10, 1 / 2, 1 / 100]) {
      view = zoomAround(S, wide, view, view.zoom * factor, point);
      expect(view.zoom).toBeGreaterThanOrEqual(min);
      expect(view.zoom).toBeLessThanOrEqual(min * 6 + 1e-9);
      expect(covers(S, wide, view)).toBe(true);
    }
  });

  it('the image point under the cursor stays under it while zooming', () => {
    const start = initialView(S, wide);
    const point = { x: 100, y: 200 };
    const before = { x: (point.x - start.x) / start.zoom, y: (point.y - start.y) / start.zoom };
    const next = zoomAround(S, wide, start, start.zoom * 2, point);
    expect((point.x - next.x) / next.zoom).toBeCloseTo(before.x);
    expect((point.y - next.y) / next.zoom).toBeCloseTo(before.y);
  });

  it('the drawn source square is what the frame shows', () => {
    expect(sourceSquare(S, initialView(S, wide))).toEqual({ sx: 200, sy: -0, size: 400 });
    expect(sourceSquare(S, { zoom: 1.6, x: -320, y: -160 })).toEqual({ sx: 200, sy: 100, size: 200 });
  });

  it('clamping pulls a stray offset back inside', () => {
    expect(clampView(S, wide, { zoom: 0.8, x: 40, y: -40 })).toEqual({ zoom: 0.8, x: 0, y: 0 });
  });

  it.each([[1280, 320], [641, 320], [640, 280], [320, 256]])('a window %i px wide gives a frame of %i px', (width, side) => {
    expect(frameSide(width)).toBe(side);
  });

  it.each([
    ['image/png', 'image/png'],
    ['image/webp', 'image/webp'],
    ['image/jpeg', 'image/jpeg'],
    ['image/bmp', 'image/jpeg'],
  ])('a %s file asks the engine for %s', (type, asked) => {
    expect(requestedType(type)).toBe(asked);
  });

  it.each([
    ['image/webp', 'avatar.webp', 'image/webp'],
    ['image/png', 'avatar.png', 'image/png'],
    ['image/jpeg', 'avatar.jpg', 'image/jpeg'],
  ])('the handed-on file follows the blob the engine produced (%s)', (produced, name, type) => {
    const file = croppedFile(new Blob(['x'], { type: produced }));
    expect([file.name, file.type]).toEqual([name, type]);
  });
});
