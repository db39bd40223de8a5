// The raster images the pages and the web-app manifest name, as drawn by
// scripts/images/make-images.sh. Plain file checks; no page needed.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';

const publicDir = fileURLToPath(new URL('../../public/', import.meta.url));

function pngSize(name: string): [number, number] {
  const bytes = readFileSync(publicDir + name);
  expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

for (const [name, width, height] of [
  ['icon-192.png', 192, 192],
  ['icon-192-v2.png', 192, 192],
  ['icon-512.png', 512, 512],
  ['icon-512-v2.png', 512, 512],
  ['quorvale-app-icon.png', 1024, 1024],
  ['quorvale-logo.png', 1412, 1412],
  ['landing-hero-mountain.png', 1536, 1024],
] as const) {
  test(`${name} is ${width} × ${height}`, () => {
    expect(pngSize(name)).toEqual([width, height]);
  });
}

test('the two logo names hold the same bytes', () => {
  expect(readFileSync(publicDir + 'quorvale-logo-v2.png').equals(readFileSync(publicDir + 'quorvale-logo.png'))).toBe(true);
});
