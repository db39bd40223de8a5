import i18next from 'i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { ServiceError } from '../../core/http/errors';
import { CHUNK_SIZE, DirectUnsupportedError, coversFile, directUpload, planParts, type DirectTransport, type SliceAnswer } from './directUpload';
import { gifSize, previewEligible, previewName, previewSize } from './media';

const MiB = 1024 * 1024;

beforeAll(async () => {
  await i18next.init({ lng: 'en', resources: { en: { translation: en } }, interpolation: { escapeValue: false } });
});

describe('planParts', () => {
  it.each([
    { size: 20 * MiB, answer: {}, parts: 3 },
    { size: 20 * MiB, answer: { partCount: 0 }, parts: 3 },
    { size: 20 * MiB, answer: { partCount: 3 }, parts: 3 },
    // The service may raise the chunk, and its count then follows the larger chunk.
    { size: 20 * MiB, answer: { partCount: 2, chunkSize: 16 * MiB }, parts: 2 },
    // A chunk below ours is not taken.
    { size: 20 * MiB, answer: { chunkSize: MiB }, parts: 3 },
    { size: 8 * MiB, answer: { partCount: 0 }, parts: 1 },
    { size: 0, answer: {}, parts: 1 },
  ])('$size bytes with $answer → $parts parts covering the file', ({ size, answer, parts }) => {
    const plan = planParts(size, answer);
    expect(plan).toHaveLength(parts);
    expect(coversFile(plan!, size)).toBe(true);
  });

  it.each([
    { answer: { partCount: 1, chunkSize: 16 * MiB } },
    { answer: { partCount: 1 } },
    { answer: { partCount: 5 } },
  ])('a count that disagrees with ours is refused: $answer', ({ answer }) => {
    expect(planParts(20 * MiB, answer)).toBeNull();
  });
});

interface Script {
  init?: () => unknown;
  slice?: (partNumber: number, attempt: number) => SliceAnswer;
}

function fakeTransport(script: Script = {}) {
  const calls: Array<{ step: string; body: Record<string, unknown> }> = [];
  const pauses: number[] = [];
  const puts: Array<{ partNumber: number; bytes: number }> = [];
  const attempts = new Map<number, number>();
  const transport: DirectTransport = {
    async control(step, body) {
      calls.push({ step, body });
      if (step === 'init') return script.init ? script.init() : { key: 'k', uploadId: 'u', partCount: 0, chunkSize: CHUNK_SIZE };
      if (step === 'part') return { url: `put://${String(body.partNumber)}` };
      if (step === 'complete') return { url: '/uploads/attachments/a.bin', name: body.name, type: body.type, size: body.size };
      return null;
    },
    async putSlice(url, slice, onSent) {
      const partNumber = Number(url.slice('put://'.length));
      const attempt = attempts.get(partNumber) ?? 0;
      attempts.set(partNumber, attempt + 1);
      onSent(slice.size);
      puts.push({ partNumber, bytes: slice.size });
      return script.slice ? script.slice(partNumber, attempt) : { status: 200, etag: `"e${partNumber}"` };
    },
    async sleep(ms) {
      pauses.push(ms);
    },
  };
  return { transport, calls, pauses, puts };
}

const blob = (size: number) => new Blob([new Uint8Array(size)]);

describe('directUpload', () => {
  it('sends every byte of a 20 MiB file and reports 100 only after complete', async () => {
    const fake = fakeTransport();
    const progress: Array<{ percent: number; step: number }> = [];
    const result = await directUpload(fake.transport, {
      file: blob(20 * MiB), name: 'big.bin', type: 'application/octet-stream', workers: 2,
      onProgress: (percent) => progress.push({ percent, step: fake.calls.length }),
    });
    expect(result.url).toBe('/uploads/attachments/a.bin');
    expect(fake.puts.reduce((sum, p) => sum + p.bytes, 0)).toBe(20 * MiB);
    const complete = fake.calls.find((c) => c.step === 'complete')!;
    expect(complete.body.parts).toEqual([1, 2, 3].map((n) => ({ partNumber: n, etag: `"e${n}"` })));
    const completeIndex = fake.calls.indexOf(complete) + 1;
    expect(progress.filter((p) => p.percent === 100).every((p) => p.step >= completeIndex)).toBe(true);
    expect(progress.at(-1)?.percent).toBe(100);
    expect(progress.slice(0, -1).every((p) => p.percent <= 99)).toBe(true);
  });

  it('aborts and fails when the service announces fewer parts than the file needs', async () => {
    const fake = fakeTransport({ init: () => ({ key: 'k', uploadId: 'u', partCount: 1, chunkSize: 16 * MiB }) });
    await expect(directUpload(fake.transport, { file: blob(20 * MiB), name: 'a', type: 't', workers: 2 })).rejects.toThrow('Could not upload the file');
    expect(fake.calls.map((c) => c.step)).toEqual(['init', 'abort']);
    expect(fake.puts).toHaveLength(0);
  });

  it('retries a part answered without an ETag after 350 ms and 900 ms, then aborts', async () => {
    const fake = fakeTransport({ slice: () => ({ status: 200, etag: null }) });
    await expect(directUpload(fake.transport, { file: blob(MiB), name: 'a', type: 't', workers: 2 })).rejects.toThrow('Could not upload the file');
    expect(fake.puts).toHaveLength(3);
    expect(fake.pauses).toEqual([350, 900]);
    expect(fake.calls.filter((c) => c.step === 'part')).toHaveLength(1);
    expect(fake.calls.at(-1)?.step).toBe('abort');
    expect(fake.calls.some((c) => c.step === 'complete')).toBe(false);
  });

  it('takes a part that succeeds on its second attempt', async () => {
    const fake = fakeTransport({ slice: (n, attempt) => (attempt === 0 ? { status: 500, etag: null } : { status: 200, etag: `"e${n}"` }) });
    await directUpload(fake.transport, { file: blob(MiB), name: 'a', type: 't', workers: 1 });
    expect(fake.pauses).toEqual([350]);
    expect(fake.calls.at(-1)?.step).toBe('complete');
  });

  it('reports a 501 on init as not supported, without an abort', async () => {
    const fake = fakeTransport({ init: () => { throw new ServiceError('x', 501); } });
    await expect(directUpload(fake.transport, { file: blob(MiB), name: 'a', type: 't', workers: 2 })).rejects.toBeInstanceOf(DirectUnsupportedError);
    expect(fake.calls.map((c) => c.step)).toEqual(['init']);
  });
});

describe('preview rules', () => {
  it.each([
    { w: 4000, h: 1000, out: { width: 720, height: 180 } },
    { w: 300, h: 200, out: { width: 300, height: 200 } },
    { w: 1000, h: 4000, out: { width: 180, height: 720 } },
    { w: 10000, h: 1, out: { width: 720, height: 1 } },
  ])('$w×$h → $out', ({ w, h, out }) => expect(previewSize(w, h)).toEqual(out));

  it.each([
    { file: { name: 'a.gif', type: 'image/gif', size: 600 * 1024 }, yes: false },
    { file: { name: 'a.png', type: 'image/png', size: 600 * 1024 }, yes: true },
    { file: { name: 'a.png', type: 'image/png', size: 500 * 1024 }, yes: false },
    { file: { name: 'a.png', type: 'image/png', size: 524_288 }, yes: false },
  ])('eligible: $file.name $file.size → $yes', ({ file, yes }) => expect(previewEligible(file)).toBe(yes));

  it.each([['photo.large.png', 'photo.large.preview.jpg'], ['.png', 'attachment.preview.jpg'], ['clip', 'clip.preview.jpg']])('%s → %s', (name, out) => expect(previewName(name)).toBe(out));

  it('reads a GIF header', () => {
    const head = new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x2c, 0x01, 0xc8, 0x00]);
    expect(gifSize(head)).toEqual({ width: 300, height: 200 });
    expect(gifSize(new Uint8Array(10))).toBeNull();
  });
});
