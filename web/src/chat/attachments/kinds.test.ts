import { describe, expect, it } from 'vitest';
import { ASPECT_CACHE_LIMIT, cachedAspectRatio, clearAspectRatios, rememberAspectRatio } from './aspectCache';
import { attachmentKind, extensionBadge, libraryKind, sizeLabel, videoMimeType } from './kinds';
import { attachmentMargins, networkClass, type NetworkFacts } from './networkClass';
import { stickerFacts } from './sticker';

describe('attachment kind', () => {
  it.each([
    ['circle-message-1.webm', 'video/webm', undefined, 'roundVideo'],
    ['circle-2.mp4', '', undefined, 'roundVideo'],
    ['voice-message-3.webm', 'video/webm', undefined, 'voice'],
    ['song.mp3', '', undefined, 'audio'],
    ['clip.bin', 'audio/ogg', undefined, 'audio'],
    ['clip.MOV', '', undefined, 'video'],
    ['anim.gif', 'application/octet-stream', undefined, 'gif'],
    ['a', 'image/gif', undefined, 'gif'],
    ['photo.png', 'image/png', undefined, 'image'],
    ['s.webp', 'image/webp', { kind: 'sticker' }, 'sticker'],
    ['report.pdf', 'application/pdf', undefined, 'file'],
  ])('%s (%s) is %s', (name, type, meta, kind) => expect(attachmentKind({ url: '/uploads/attachments/x', name, type, meta })).toBe(kind === undefined ? 'file' : kind));

  it('takes a /stickers/ address as a sticker', () => expect(attachmentKind({ url: '/stickers/cat.webm', name: 'cat.webm', type: 'video/webm' })).toBe('sticker'));

  it.each([
    [{ type: 'video/x-matroska' }, 'video/x-matroska'],
    [{ name: 'a.mp4' }, 'video/mp4'],
    [{ name: 'a.mov' }, 'video/quicktime'],
    [{ name: 'a.mkv' }, 'video/webm'],
  ])('plays %j as %s', (attachment, type) => expect(videoMimeType(attachment)).toBe(type));
});

describe('library kind', () => {
  it.each([
    ['text/html', 'page.HTML', 'dangerous'],
    ['application/octet-stream', 'setup.exe?x=1', 'dangerous'],
    ['image/png', 'index.htm', 'dangerous'],
    ['audio/webm', 'voice-message-1.webm', 'voice'],
    ['video/webm', 'circle-message-1.webm', 'circleVideo'],
    ['', 'a.gif', 'gif'],
    ['', 'a.jpeg', 'image'],
    ['', 'a.m4v', 'video'],
    ['', 'a.opus', 'audio'],
    ['', 'sheet.xlsx', 'document'],
    ['', 'all.zip', 'archive'],
    ['', 'notes', 'file'],
  ])('%s %s is %s', (type, name, kind) => expect(libraryKind(type, name)).toBe(kind));
});

describe('labels', () => {
  it.each([[0, ''], [undefined, ''], [1023, '1023 B'], [1536, '1.5 KB'], [5 * 1024 * 1024, '5.0 MB']])('size %s → %j', (size, text) => expect(sizeLabel(size)).toBe(text));
  it.each([['report.pdf', 'PDF'], ['archive.tar.gzip', 'GZIP'], ['x.markdown', 'MARK'], ['README', '']])('badge of %s is %j', (name, badge) => expect(extensionBadge(name)).toBe(badge));
});

describe('network class', () => {
  const facts = (over: Partial<NetworkFacts>): NetworkFacts => ({ saveData: false, connectionType: '4g', touchPrimary: false, width: 1400, deviceMemory: 8, ...over });
  it.each([
    [{}, 'standard'],
    [{ saveData: true }, 'constrained'],
    [{ connectionType: 'slow-2g' }, 'constrained'],
    [{ touchPrimary: true, deviceMemory: 4 }, 'constrained'],
    [{ width: 800, deviceMemory: 2 }, 'constrained'],
    [{ touchPrimary: true }, 'balanced'],
    [{ deviceMemory: 4 }, 'balanced'],
    [{ connectionType: '3g' }, 'balanced'],
    [{ width: 900, deviceMemory: null }, 'balanced'],
  ])('%j is %s', (over, kind) => expect(networkClass(facts(over))).toBe(kind));

  it('gives each class its margins', () => {
    expect(attachmentMargins('constrained')).toEqual({ attachmentRootMargin: '96px 0px', cdnWarmupRootMargin: '480px 0px', videoAutoplayRootMargin: '0px', lightweightVideoPreview: true });
    expect(attachmentMargins('standard')).toMatchObject({ attachmentRootMargin: '520px 0px', cdnWarmupRootMargin: '1100px 0px', lightweightVideoPreview: false });
  });
});

describe('aspect-ratio cache', () => {
  it('keeps the newest entries and drops the oldest first', () => {
    clearAspectRatios();
    for (let i = 0; i <= ASPECT_CACHE_LIMIT; i++) rememberAspectRatio(`u${i}`, 2, 1);
    expect(cachedAspectRatio('u0')).toBeNull();
    expect(cachedAspectRatio('u1')).toBe(2);
    expect(cachedAspectRatio(`u${ASPECT_CACHE_LIMIT}`)).toBe(2);
    rememberAspectRatio('bad', 0, 10);
    expect(cachedAspectRatio('bad')).toBeNull();
  });
});

describe('sticker facts', () => {
  it.each([
    [{ url: '/stickers/pack/cat.webm', name: 'cat.webm', type: 'video/webm' }, { format: 'video', clip: '/stickers/previews/cat.preview.mp4', fallbackText: 'GIF', label: 'cat.webm' }],
    [{ url: '/stickers/a.webm', name: 'a', type: 'video/webm', meta: { kind: 'sticker', previewVideoUrl: '/p.mp4', stickerEmoji: '😺' } }, { clip: '/p.mp4', label: '😺' }],
    [{ url: '/uploads/attachments/s', name: 's', type: 'image/webp', meta: { kind: 'sticker', stickerFormat: 'animated' as const, stickerPackTitle: 'Cats' } }, { format: 'animated', label: 'Cats', fallbackText: 'ST', clip: '' }],
  ])('%j', (attachment, expected) => expect(stickerFacts(attachment)).toMatchObject(expected));
});
