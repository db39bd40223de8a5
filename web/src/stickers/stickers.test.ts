import { describe, expect, it } from 'vitest';
import type { StickerItem, StickerPack } from './library';
import { cellText, coverOf, keptSelection, packInitials, pickablePacks, previewsPending, RECENT_TAB, tabCount } from './pickerRules';
import { readRecentStickers, rememberSticker, RECENT_STICKERS_KEY, withRecent } from './recents';

const item = (id: string, over: Partial<StickerItem> = {}): StickerItem => ({ id, fileUrl: `/stickers/${id}.webp`, format: 'static', position: 0, ...over });
const pack = (id: string, items: StickerItem[]): StickerPack => ({ id, title: `Pack ${id}`, shortName: id, items });

function memory(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[RECENT_STICKERS_KEY, initial]]);
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe('recent stickers', () => {
  it('drops the oldest of 24 when a new one is picked and moves a known one to the front', () => {
    const p = pack('p', []);
    let list = Array.from({ length: 24 }, (_, i) => ({ pack: { id: 'p', title: 'P', shortName: 'p' }, item: item(`s${i}`) }));
    list = withRecent(list, p, item('new'));
    expect(list).toHaveLength(24);
    expect(list[0]!.item.id).toBe('new');
    expect(list.some((e) => e.item.id === 's23')).toBe(false);
    list = withRecent(list, p, item('s5'));
    expect(list.map((e) => e.item.id).slice(0, 3)).toEqual(['s5', 'new', 's0']);
    expect(list.filter((e) => e.item.id === 's5')).toHaveLength(1);
    expect(list[0]!.pack).toEqual({ id: 'p', title: 'Pack p', shortName: 'p' });
  });

  it.each([
    ['not JSON', '{', 0],
    ['not a list', '{"a":1}', 0],
    ['entries without ids or file', JSON.stringify([{ pack: { id: 'p' }, item: { id: 'a' } }, { pack: {}, item: { id: 'b', fileUrl: 'x' } }, { pack: { id: 'p' }, item: { id: 'c', fileUrl: '/c' } }]), 1],
  ])('reads %s as only its valid entries', (_name, raw, count) => {
    expect(readRecentStickers(memory(raw))).toHaveLength(count);
  });

  it('saves the new list and survives a storage that refuses to write', () => {
    const storage = memory();
    rememberSticker(pack('p', [item('a')]), item('a'), storage);
    expect(JSON.parse(storage.map.get(RECENT_STICKERS_KEY)!)).toHaveLength(1);
    const refusing = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
    expect(rememberSticker(pack('p', []), item('b'), refusing)).toHaveLength(1);
  });
});

describe('picker rules', () => {
  it('leaves out animated stickers and the packs they empty', () => {
    const packs = pickablePacks([pack('a', [item('1', { format: 'animated' })]), pack('b', [item('2', { format: 'animated' }), item('3', { format: 'video' })])]);
    expect(packs.map((p) => [p.id, p.items.map((i) => i.id)])).toEqual([['b', ['3']]]);
  });

  it.each([
    [RECENT_TAB, RECENT_TAB],
    ['b', 'b'],
    ['gone', 'a'],
    [null, 'a'],
  ])('keeps the selection %s as %s', (selected, kept) => {
    expect(keptSelection(selected, [pack('a', [item('1')]), pack('b', [item('2')])])).toBe(kept);
  });

  it('shows tabs only from two on: recents and one pack, not one pack alone', () => {
    const one = [pack('a', [item('1')])];
    expect(tabCount(true, one) >= 2).toBe(true);
    expect(tabCount(false, one) >= 2).toBe(false);
  });

  it('covers a pack with its first preview, else its first static sticker, else initials', () => {
    expect(coverOf(pack('a', [item('v', { format: 'video' }), item('s'), item('p', { previewUrl: '/p.webp' })]))!.id).toBe('p');
    expect(coverOf(pack('a', [item('v', { format: 'video' }), item('s')]))!.id).toBe('s');
    expect(packInitials({ title: '', shortName: 'cats' })).toBe('CA');
  });

  it('asks again while a video sticker waits for its preview; names cells without pictures', () => {
    expect(previewsPending([pack('a', [item('v', { format: 'video' })])])).toBe(true);
    expect(previewsPending([pack('a', [item('v', { format: 'video', previewUrl: '/p' })])])).toBe(false);
    expect([cellText(item('a', { format: 'animated' }), 'x'), cellText(item('v', { format: 'video' }), 'x'), cellText(item('e', { emoji: '🐱' }), 'x'), cellText(item('n'), 'pack')]).toEqual(['TGS', 'GIF', '🐱', 'PA']);
  });
});
