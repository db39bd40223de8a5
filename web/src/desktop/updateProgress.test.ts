import { describe, expect, it } from 'vitest';
import type { UpdateProgress } from '../core/updater';
import { applyProgress, megabytes, progressMeta, type DownloadFigures } from './updateProgress';

const MiB = 1_048_576;
const START: DownloadFigures = { percent: 0, downloaded: 0, total: 0 };

function run(messages: UpdateProgress[]) {
  let figures = START;
  let finished = false;
  for (const m of messages) ({ finished, ...figures } = applyProgress(figures, m));
  return { ...figures, finished };
}

describe('download figures', () => {
  it.each([
    { name: 'a quarter of an announced size', messages: [{ event: 'Started', contentLength: 12 * MiB }, { event: 'Progress', chunkLength: 3 * MiB }],
      expected: { percent: 25, downloaded: 3 * MiB, total: 12 * MiB, finished: false } },
    { name: 'rounded to whole percent', messages: [{ event: 'Started', contentLength: 3 }, { event: 'Progress', chunkLength: 2 }],
      expected: { percent: 67, downloaded: 2, total: 3, finished: false } },
    { name: 'never past 100 when more arrives than announced', messages: [{ event: 'Started', contentLength: 10 }, { event: 'Progress', chunkLength: 8 }, { event: 'Progress', chunkLength: 8 }],
      expected: { percent: 100, downloaded: 16, total: 10, finished: false } },
    { name: 'no announced size keeps the percent at 0', messages: [{ event: 'Started' }, { event: 'Progress', chunkLength: 5 * MiB }, { event: 'Progress', chunkLength: 5 * MiB }],
      expected: { percent: 0, downloaded: 10 * MiB, total: 0, finished: false } },
    { name: 'finished sets 100 even without a size', messages: [{ event: 'Started' }, { event: 'Progress', chunkLength: 7 }, { event: 'Finished' }],
      expected: { percent: 100, downloaded: 7, total: 0, finished: true } },
  ] as { name: string; messages: UpdateProgress[]; expected: DownloadFigures & { finished: boolean } }[])('$name', ({ messages, expected }) => {
    expect(run(messages)).toEqual(expected);
  });

  it('takes the size of the latest start', () => {
    const before = { percent: 40, downloaded: 4, total: 10 };
    expect(applyProgress(before, { event: 'Started' }).total).toBe(0);
    expect(applyProgress(before, { event: 'Started', contentLength: 20 }).total).toBe(20);
  });
});

describe('meta line', () => {
  it.each([
    { name: 'sizes while downloading a known total', figures: { percent: 25, downloaded: 3 * MiB, total: 12 * MiB }, downloading: true,
      expected: { percent: '25%', sizes: '3.0 / 12.0 MB' } },
    { name: 'one decimal, rounded', figures: { percent: 50, downloaded: 1.26 * MiB, total: 2.5 * MiB }, downloading: true,
      expected: { percent: '50%', sizes: '1.3 / 2.5 MB' } },
    { name: 'no sizes without a total', figures: { percent: 0, downloaded: 4 * MiB, total: 0 }, downloading: true,
      expected: { percent: '0%', sizes: null } },
    { name: 'no sizes while installing', figures: { percent: 100, downloaded: 12 * MiB, total: 12 * MiB }, downloading: false,
      expected: { percent: '100%', sizes: null } },
  ])('$name', ({ figures, downloading, expected }) => {
    expect(progressMeta(figures, downloading)).toEqual(expected);
  });

  it('counts megabytes of 1,048,576 bytes', () => {
    expect(megabytes(1_048_576)).toBe('1.0');
    expect(megabytes(1_000_000)).toBe('1.0');
    expect(megabytes(0)).toBe('0.0');
    expect(megabytes(52_428)).toBe('0.0');
    expect(megabytes(104_858)).toBe('0.1');
  });
});
