import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { stickerLibraryChanged, type StickerPack } from './library';
import { PREVIEW_RETRIES, PREVIEW_RETRY_MS, useStickerPacks } from './useStickerPacks';

let shown: ReturnType<typeof useStickerPacks>;
function Probe({ open, list }: { open: boolean; list: (signal: AbortSignal) => Promise<StickerPack[]> }) {
  shown = useStickerPacks(open, list);
  return null;
}

const pending: StickerPack = { id: 'p', title: 'P', shortName: 'p', items: [{ id: 'v', fileUrl: '/stickers/v.webm', format: 'video', position: 0 }] };
const ready: StickerPack = { ...pending, items: [{ ...pending.items[0]!, previewUrl: '/stickers/v.webp' }] };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

const flush = () => act(async () => {
  await Promise.resolve();
});

it('asks only while open, cancels when closed, and keeps the packs for the next opening', async () => {
  const signals: AbortSignal[] = [];
  const list = vi.fn((signal: AbortSignal) => {
    signals.push(signal);
    return new Promise<StickerPack[]>(() => undefined);
  });
  const view = renderInto(undefined, { attach: false });
  view.render(<Probe open={false} list={list} />);
  expect(list).not.toHaveBeenCalled();
  view.render(<Probe open list={list} />);
  expect(list).toHaveBeenCalledTimes(1);
  expect(shown.loading).toBe(true);
  view.render(<Probe open={false} list={list} />);
  expect(signals[0]!.aborted).toBe(true);

  const loaded = vi.fn(async () => [ready]);
  view.render(<Probe open list={loaded} />);
  await flush();
  expect(shown.packs).toEqual([ready]);
  view.render(<Probe open={false} list={loaded} />);
  view.render(<Probe open list={loaded} />);
  expect(loaded).toHaveBeenCalledTimes(1);
  // A change in the library (an import) is asked for again at the next opening.
  act(() => stickerLibraryChanged());
  await flush();
  expect(loaded).toHaveBeenCalledTimes(2);
});

it('asks again every 6 s while a video sticker has no preview, at most 8 times, even after failures', async () => {
  const list = vi.fn(async () => [pending]).mockResolvedValueOnce([pending]).mockRejectedValueOnce(new Error('down'));
  const view = renderInto(undefined, { attach: false });
  view.render(<Probe open list={list} />);
  await flush();
  for (let i = 0; i < PREVIEW_RETRIES + 3; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PREVIEW_RETRY_MS);
    });
  }
  expect(list).toHaveBeenCalledTimes(1 + PREVIEW_RETRIES);
  // A failed retry left the packs and showed no error.
  expect(shown.packs).toEqual([pending]);
  expect(shown.error).toBe('');
});

it('shows a first load\'s failure and loads again on retry', async () => {
  const list = vi.fn(async () => [ready]).mockRejectedValueOnce(new Error('Could not reach the service'));
  const view = renderInto(undefined, { attach: false });
  view.render(<Probe open list={list} />);
  await flush();
  expect(shown.error).toBe('Could not reach the service');
  act(() => shown.retry());
  await flush();
  expect(shown.error).toBe('');
  expect(shown.packs).toEqual([ready]);
});
