// Attachments against the fake service's byte store: what the service stored is compared with the
// file that was sent, for the plain route, the direct route in parts, and the ways each can fail.

import { createHash } from 'node:crypto';
import type { BrowserContext, Page } from '@playwright/test';
import { expect, openHarness, serviceOrigin, shared, test } from './support/fake';
import { channelIds, seedSpace, signIn } from './support/space';

const MiB = 1024 * 1024;

/** The bytes every test file is made of, so both sides can build them without sending them. */
function pattern(size: number, seed: number): Buffer {
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed + (i >> 13)) & 255;
  return out;
}

interface PageUpload {
  ok: boolean;
  error?: string;
  attachment?: { url: string; previewUrl?: string; size?: number; meta?: Record<string, unknown> };
  progress: number[];
  hundredBeforeAnswer: boolean;
}

async function upload(page: Page, channelId: string, size: number, seed: number, extra: { name?: string; type?: string } = {}): Promise<PageUpload> {
  return page.evaluate(async ({ channelId, size, seed, name, type }) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed + (i >> 13)) & 255;
    const file = new File([bytes], name, { type });
    const progress: number[] = [];
    let answered = false;
    let hundredBeforeAnswer = false;
    try {
      const attachment = await window.quorvaleCore!.uploadAttachment(channelId, file, {
        onProgress: (percent) => {
          progress.push(percent);
          if (percent === 100 && answered) hundredBeforeAnswer = true;
        },
      });
      answered = true;
      return { ok: true, attachment: attachment as PageUpload['attachment'], progress, hundredBeforeAnswer };
    } catch (error) {
      return { ok: false, error: String((error as Error).message), progress, hundredBeforeAnswer };
    }
  }, { channelId, size, seed, name: extra.name ?? 'data.bin', type: extra.type ?? 'application/octet-stream' });
}

/** The stored bytes, read back through the attachment's signed link. */
async function storedBytes(context: BrowserContext, url: string): Promise<Buffer> {
  const name = url.replace('/uploads/attachments/', '');
  const link = await context.request.get(`${serviceOrigin}/api/attachments/${name.startsWith('previews/') ? `previews/${encodeURIComponent(name.slice(9))}` : encodeURIComponent(name)}/url`);
  expect(link.ok()).toBe(true);
  const signed = (await link.json()) as { url: string; expiresAt: string };
  expect(Date.parse(signed.expiresAt)).toBeGreaterThan(Date.now());
  return Buffer.from(await (await context.request.get(signed.url)).body());
}

const sha = (b: Buffer) => createHash('sha256').update(b).digest('hex');

async function routesSince(since: number, channelId: string): Promise<string[]> {
  const log = await shared.log({ since, path: `/api/channels/${channelId}/attachments` });
  return log.map((e) => `${e.method} ${e.path.replace(`/api/channels/${channelId}/attachments`, '')} ${e.status ?? ''}`.trim());
}

async function setup(context: BrowserContext, page: Page, tag: string): Promise<string> {
  const space = await seedSpace(tag);
  await signIn(context, space.ann);
  const channelId = (await channelIds(context.request, space.serverId)).general!;
  await openHarness(page, serviceOrigin);
  return channelId;
}

test.describe.configure({ timeout: 120_000 });

test('8 388 607 bytes go plain and 8 388 608 bytes go direct; both arrive byte for byte', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-edge');
  for (const { size, seed, route } of [{ size: 8 * MiB - 1, seed: 3, route: 'POST  200' }, { size: 8 * MiB, seed: 5, route: 'POST /direct/init 200' }]) {
    const since = (await shared.log()).at(-1)?.seq ?? 0;
    const result = await upload(page, channelId, size, seed);
    expect(result.ok, result.error).toBe(true);
    expect((await routesSince(since, channelId))[0]).toBe(route);
    const stored = await storedBytes(context, result.attachment!.url);
    expect(stored.length).toBe(size);
    expect(sha(stored)).toBe(sha(pattern(size, seed)));
  }
});

test('a 20 MiB file arrives whole, and progress reaches 100 only with the service answer', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-big');
  const since = (await shared.log()).at(-1)?.seq ?? 0;
  const result = await upload(page, channelId, 20 * MiB, 9);
  expect(result.ok, result.error).toBe(true);
  const stored = await storedBytes(context, result.attachment!.url);
  expect(stored.length).toBe(20 * MiB);
  expect(sha(stored)).toBe(sha(pattern(20 * MiB, 9)));
  const steps = await routesSince(since, channelId);
  expect(steps.filter((s) => s.startsWith('POST /direct/part'))).toHaveLength(3);
  expect(steps.at(-1)).toBe('POST /direct/complete 200');
  expect(result.progress.at(-1)).toBe(100);
  expect(result.progress.slice(0, -1).every((p) => p <= 99)).toBe(true);
  expect(result.hundredBeforeAnswer).toBe(false);
});

test('a service that announces one part of 16 MiB for a 20 MiB file gets an abort and no completion', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-count');
  await shared.fault({ method: 'POST', path: `/api/channels/${channelId}/attachments/direct/init`, status: 200, body: { key: 'k-short', uploadId: 'u-short', partCount: 1, chunkSize: 16 * MiB }, times: 1 });
  const since = (await shared.log()).at(-1)?.seq ?? 0;
  const result = await upload(page, channelId, 20 * MiB, 1);
  expect(result.ok).toBe(false);
  // The harness page runs without dictionaries, so the text may still be its key.
  expect(['Could not upload the file', 'apiErr.uploadFailed']).toContain(result.error);
  const steps = await routesSince(since, channelId);
  expect(steps.some((s) => s.includes('/direct/part') || s.includes('/direct/complete'))).toBe(false);
  expect(steps.at(-1)).toMatch(/^POST \/direct\/abort/);
});

test('a part answered without an ETag is tried three times, then the upload is aborted', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-etag');
  await shared.fault({ method: 'PUT', path: '/api/uploads/parts/', prefix: true, status: 200, body: {}, times: 3 });
  const since = (await shared.log()).at(-1)?.seq ?? 0;
  const result = await upload(page, channelId, 8 * MiB, 2);
  expect(result.ok).toBe(false);
  const puts = (await shared.log({ since, path: '/api/uploads/parts/' })).filter((e) => e.method === 'PUT');
  expect(puts).toHaveLength(3);
  // The pauses between the attempts: 350 ms, then 900 ms (measured at the service, so at least).
  const times = puts.map((e) => Date.parse(e.at));
  expect(times[1]! - times[0]!).toBeGreaterThanOrEqual(340);
  expect(times[2]! - times[1]!).toBeGreaterThanOrEqual(890);
  const steps = await routesSince(since, channelId);
  expect(steps.filter((s) => s.startsWith('POST /direct/part'))).toHaveLength(1);
  expect(steps.at(-1)).toMatch(/^POST \/direct\/abort/);
  expect(steps.some((s) => s.includes('/complete'))).toBe(false);
});

test('501 on the direct start falls back to the plain route', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-501');
  await shared.fault({ method: 'POST', path: `/api/channels/${channelId}/attachments/direct/init`, status: 501, error: 'not implemented', times: 1 });
  const since = (await shared.log()).at(-1)?.seq ?? 0;
  const result = await upload(page, channelId, 9 * MiB, 4);
  expect(result.ok, result.error).toBe(true);
  expect(await routesSince(since, channelId)).toEqual(['POST /direct/init 501', 'POST  200']);
  expect(sha(await storedBytes(context, result.attachment!.url))).toBe(sha(pattern(9 * MiB, 4)));
});

test('a 4000 × 1000 PNG is sent with a 720 × 180 JPEG preview', async ({ context, page }) => {
  const channelId = await setup(context, page, 'up-preview');
  const attachment = await page.evaluate(async (channelId) => {
    const canvas = document.createElement('canvas');
    canvas.width = 4000;
    canvas.height = 1000;
    const g = canvas.getContext('2d')!;
    g.fillStyle = '#336699';
    g.fillRect(0, 0, 4000, 1000);
    // A patch of noise puts the PNG above the preview threshold and well below the direct one.
    const noise = g.createImageData(1000, 250);
    let x = 0x9e3779b9;
    for (let i = 0; i < noise.data.length; i++) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      noise.data[i] = i % 4 === 3 ? 255 : x & 255;
    }
    g.putImageData(noise, 0, 0);
    const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
    const file = new File([blob], 'wide.png', { type: 'image/png' });
    const made = await window.quorvaleCore!.makeUploadPreview(file);
    const uploaded = await window.quorvaleCore!.uploadAttachment(channelId, file, { onProgress: () => undefined });
    return { size: file.size, preview: made ? { name: made.file.name, type: made.file.type, meta: made.meta } : null, uploaded };
  }, channelId);
  expect(attachment.size).toBeGreaterThan(524_288);
  expect(attachment.preview).toEqual({ name: 'wide.preview.jpg', type: 'image/jpeg', meta: { width: 4000, height: 1000 } });
  expect(attachment.uploaded.meta).toMatchObject({ width: 4000, height: 1000 });
  const preview = await storedBytes(context, attachment.uploaded.previewUrl!);
  // JPEG start of frame: height and width follow the marker's length and precision.
  const sof = preview.findIndex((b, i) => b === 0xff && (preview[i + 1] === 0xc0 || preview[i + 1] === 0xc2));
  expect(preview.subarray(0, 2).toString('hex')).toBe('ffd8');
  expect({ height: preview.readUInt16BE(sof + 5), width: preview.readUInt16BE(sof + 7) }).toEqual({ width: 720, height: 180 });
});
