import { afterEach, describe, expect, it, vi } from 'vitest';
import { importStickerPacks, stickerAttachment, stickerLibrary, type ImportablePack, type StickerItem, type StickerPack } from './library';

const item = (over: Partial<StickerItem>): StickerItem => ({ id: 'i1', fileUrl: '/stickers/a.webp', format: 'static', position: 0, ...over });

describe('stickerAttachment', () => {
  it.each([
    ['static', { shortName: 'cats', title: 'Cats' }, 2, 'cats-3.webp', 'image/webp'],
    ['video', { shortName: 'cats', title: 'Cats' }, 0, 'cats-1.webm', 'video/webm'],
    ['animated', { shortName: 'cats', title: 'Cats' }, 4, 'cats-5.tgs', 'application/x-tgsticker'],
    ['static', { shortName: '', title: 'Untitled' }, 0, 'sticker-1.webp', 'image/webp'],
  ] as const)('a %s sticker of %o at %d is named %s', (format, pack, position, name, type) => {
    const a = stickerAttachment(pack, item({ format, position }));
    expect(a.name).toBe(name);
    expect(a.type).toBe(type);
    expect(a.meta).toMatchObject({ kind: 'sticker', stickerFormat: format, stickerPackTitle: pack.title });
  });

  it('carries the file, its preview, size, emoji and measurements', () => {
    const a = stickerAttachment({ shortName: 'c', title: 'C' }, item({ previewUrl: '/stickers/p.webp', fileSize: 900, emoji: '😺', width: 512, height: 480, previewVideoUrl: '/stickers/v.mp4' }));
    expect(a).toEqual({
      url: '/stickers/a.webp', previewUrl: '/stickers/p.webp', name: 'c-1.webp', type: 'image/webp', size: 900,
      meta: { kind: 'sticker', stickerFormat: 'static', stickerEmoji: '😺', stickerPackTitle: 'C', previewVideoUrl: '/stickers/v.mp4', width: 512, height: 480 },
    });
  });
});

describe('importStickerPacks', () => {
  const answerFor = (packs: ImportablePack[]): StickerPack[] => packs.map((p) => ({ id: `lib-${p.sourcePackId}`, title: p.sourcePackId, shortName: '', items: [] }));

  it('sends one request per sticker and counts the whole selection, not the batch', async () => {
    const calls: Array<{ packs: ImportablePack[]; ids: string[] | undefined }> = [];
    const library = { importPacks: vi.fn(async (_id: string, packs: ImportablePack[], ids?: string[]) => {
      calls.push({ packs, ids });
      return answerFor(packs);
    }) };
    const progress: Array<[number, number, number, number]> = [];
    const selection: ImportablePack[] = [
      { sourcePackId: 'a', stickers: [{ sourceFileId: 'a1' }, { sourceFileId: 'a2' }, { sourceFileId: 'a3' }] },
      { sourcePackId: 'b', stickers: [{}, {}] },
      { sourcePackId: 'c', stickers: [{ sourceFileId: 'c1' }, { sourceFileId: '' }] },
    ];
    const result = await importStickerPacks(library, 's1', selection, (p) => progress.push([p.packIndex, p.done, p.total, p.packs.length]));
    expect(calls.map((c) => c.ids)).toEqual([['a1'], ['a2'], ['a3'], undefined, ['c1']]);
    expect(calls[0]!.packs[0]!.stickers).toEqual([{ sourceFileId: 'a1' }]);
    expect(calls[3]!.packs[0]!.stickers).toHaveLength(2);
    expect(progress).toEqual([
      [0, 1, 7, 1], [0, 2, 7, 1], [0, 3, 7, 1], [1, 3, 7, 1],
      [1, 5, 7, 2], [2, 5, 7, 2],
      [2, 6, 7, 3], [3, 6, 7, 3],
    ]);
    // The same pack answered three times is kept once.
    expect(result.map((p) => p.id)).toEqual(['lib-a', 'lib-b', 'lib-c']);
  });

  it('ends with the failing request\'s error', async () => {
    const library = { importPacks: vi.fn().mockResolvedValueOnce([]).mockRejectedValueOnce(new Error('Telegram login is not complete yet')) };
    await expect(importStickerPacks(library, 's1', [{ sourcePackId: 'a', stickers: [{ sourceFileId: '1' }, { sourceFileId: '2' }, { sourceFileId: '3' }] }], () => undefined))
      .rejects.toThrow('Telegram login is not complete yet');
    expect(library.importPacks).toHaveBeenCalledTimes(2);
  });
});

describe('stickerLibrary requests', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('sends the steps as JSON to the session and keeps only well-formed packs', async () => {
    const seen: Array<{ url: string; method: string; body: unknown; type: string | null }> = [];
    vi.stubGlobal('fetch', vi.fn(async (url: string, init: RequestInit) => {
      seen.push({ url, method: init.method ?? 'GET', body: init.body ? JSON.parse(String(init.body)) : undefined, type: new Headers(init.headers).get('Content-Type') });
      if (url.endsWith('/packs')) return new Response(JSON.stringify({ packs: [{ id: 'p', title: 'T', shortName: 's', items: [{ id: 'x', fileUrl: '/stickers/x.webp', format: 'video', position: 1 }, { id: 1 }] }, { title: 'no id' }] }));
      return new Response(JSON.stringify({ session: { id: 'a/b', state: 'ready' } }));
    }));
    expect(await stickerLibrary.sendPassword('a/b', 'pw secret')).toEqual({ id: 'a/b', state: 'ready' });
    expect(seen[0]).toMatchObject({ method: 'POST', body: { password: 'pw secret' }, type: 'application/json' });
    expect(seen[0]!.url).toMatch(/\/api\/stickers\/telegram\/import-sessions\/a%2Fb\/password$/);
    const packs = await stickerLibrary.list();
    expect(packs).toEqual([{ id: 'p', title: 'T', shortName: 's', items: [{ id: 'x', fileUrl: '/stickers/x.webp', format: 'video', position: 1 }] }]);
  });

  it('fails with the service\'s mapped sentence', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ error: 'telegram sticker importer: telegram login is not ready' }), { status: 409 })));
    await expect(stickerLibrary.importablePacks('s')).rejects.toThrow(/^(apiErr\.stickerImporterLoginNotReady|Telegram login is not complete yet)$/);
  });
});
