import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { buildAttachmentEnvelope } from '../content/envelope';
import { blocksScroll, clampIndex, clampZoom, counterText, finishedGesture, keyAction, showsDots, wrapIndex } from './lightboxRules';
import { firstTab, libraryEntries, mergeMessages, monthGroups, shouldLoadOlder, tabCounts, tabSwipe } from './libraryRules';

const msg = (id: string, timestamp: string, fields: Partial<Message> = {}): Message => ({ id, authorId: 'a', authorUsername: 'ann', content: '', timestamp, reactions: [], ...fields });

describe('viewer rules', () => {
  it.each([[0.5, 1], [1.234, 1.23], [4.8 + 0.4, 5], [2.005, 2.01]])('zoom %f clamps to %f', (z, out) => expect(clampZoom(z)).toBe(out));
  it.each([[5, 5, 0], [-1, 5, 4], [2, 5, 2]])('index %i of %i wraps to %i', (i, n, out) => expect(wrapIndex(i, n)).toBe(out));
  it.each([[9, 3, 2], [-2, 3, 0], [undefined, 3, 0]])('initial index %s of %i clamps to %i', (i, n, out) => expect(clampIndex(i, n)).toBe(out));
  it.each([
    ['Escape', 1, 'close'], ['+', 1, 'zoomIn'], ['=', 1, 'zoomIn'], ['-', 1, 'zoomOut'], ['_', 1, 'zoomOut'], ['0', 1, 'reset'],
    ['ArrowRight', 1, null], ['ArrowRight', 2, 'next'], ['ArrowLeft', 3, 'prev'], ['a', 3, null],
  ])('key %s with %i items → %s', (key, n, action) => expect(keyAction(key, n)).toBe(action));

  it.each([
    [{ dx: -70, dy: 10, ms: 300 }, true, 'next'],
    [{ dx: 70, dy: 10, ms: 300 }, true, 'prev'],
    [{ dx: -70, dy: 10, ms: 300 }, false, null],
    [{ dx: -70, dy: 65, ms: 300 }, true, null],
    [{ dx: 5, dy: 90, ms: 300 }, true, 'close'],
    [{ dx: 5, dy: 80, ms: 300 }, true, null],
    [{ dx: 70, dy: 90, ms: 300 }, false, null],
    [{ dx: 3, dy: 4, ms: 200 }, true, 'tap'],
    [{ dx: 3, dy: 4, ms: 300 }, true, null],
  ])('gesture %j (several %s) → %s', (track, several, outcome) => expect(finishedGesture(track, several)).toBe(outcome));

  it.each([[{ dx: 0, dy: 20 }, false, true], [{ dx: 20, dy: 0 }, false, false], [{ dx: 20, dy: 0 }, true, true], [{ dx: 10, dy: 10 }, true, false]])('%j blocks scroll: %s → %s', (move, several, blocks) => expect(blocksScroll(move, several)).toBe(blocks));
  it.each([[1, false], [2, true], [5, true], [7, false]])('%i items show dots: %s', (n, dots) => expect(showsDots(n)).toBe(dots));
  it('writes the counter in Russian', () => expect(counterText(0, 7)).toBe('1 из 7'));
});

describe('library entries', () => {
  it('gives two link entries and one media entry for a message with two links and an image', () => {
    const content = buildAttachmentEnvelope('see https://www.example.com/a, and docs.example.org.', [{ url: '/u/i.png', name: 'i.png', type: 'image/png', size: 1 }]);
    const entries = libraryEntries([msg('m1', '2026-03-01T10:00:00Z', { content })]);
    expect(entries.map((e) => [e.id, e.tab])).toEqual([['m1:attachment:0', 'media'], ['m1:link:0', 'link'], ['m1:link:1', 'link']]);
    expect(entries[1]!.link).toMatchObject({ raw: 'https://www.example.com/a', host: 'example.com' });
    expect(entries[2]!.link!.raw).toBe('docs.example.org');
  });

  it('reads no links out of a poll or a task list', () => {
    const poll = JSON.stringify({ type: 'vostrel.poll', version: 1, question: 'Q', anonymous: false, options: [{ id: 'a', label: 'see example.com' }] });
    const tasks = JSON.stringify({ type: 'vostrel.tasks', version: 1, title: 'T', items: [{ id: '1', text: 'x', done: false }] });
    expect(libraryEntries([msg('m1', '2026-03-01T10:00:00Z', { content: poll }), msg('m2', '2026-03-01T10:01:00Z', { content: tasks })])).toEqual([]);
  });

  it('names a single legacy attachment without an index and leaves deleted messages out', () => {
    const entries = libraryEntries([msg('m1', '2026-01-01T00:00:00Z', { attachmentUrl: '/u/v.webm', attachmentName: 'voice-message-1.webm', attachmentType: 'audio/webm' }), msg('m2', '2026-01-02T00:00:00Z', { deleted: true, content: 'https://x.test' })]);
    expect(entries.map((e) => [e.id, e.tab])).toEqual([['m1:attachment', 'voice']]);
  });

  it('opens on the files tab for a channel of PDFs, else on the first tab with entries', () => {
    const pdf = (i: number) => msg(`p${i}`, `2026-01-0${i}T00:00:00Z`, { attachmentUrl: `/u/${i}.pdf`, attachmentName: `${i}.pdf`, attachmentType: 'application/pdf' });
    const counts = tabCounts(libraryEntries([pdf(1), pdf(2), pdf(3)]));
    expect(counts).toEqual({ media: 0, voice: 0, audio: 0, file: 3, link: 0 });
    expect(firstTab(counts)).toBe('file');
    expect(firstTab(counts, 'link')).toBe('link');
    expect(firstTab(tabCounts([]))).toBe('media');
  });

  it('groups newest first by month, with the year only for other years', () => {
    const entries = libraryEntries(['2025-12-05', '2026-02-01', '2026-02-20', '2026-01-09'].map((d, i) => msg(`m${i}`, `${d}T12:00:00Z`, { content: 'https://a.test' })));
    const groups = monthGroups(entries, 'en-US', new Date('2026-06-01T00:00:00Z'));
    expect(groups.map((g) => [g.title, g.entries.length])).toEqual([['February', 2], ['January', 1], ['December 2025', 1]]);
    expect(monthGroups(entries, 'ru-RU', new Date('2026-06-01T00:00:00Z'))[0]!.title).toBe('Февраль');
  });
});

describe('library merging', () => {
  const a = msg('a', '2026-01-02T00:00:00Z', { content: 'one' });
  const b = msg('b', '2026-01-01T00:00:00Z');
  it('adds new messages sorted by time and never drops held ones', () => {
    const merged = mergeMessages([a], [b]);
    expect(merged.map((m) => m.id)).toEqual(['b', 'a']);
    expect(mergeMessages(merged, []).map((m) => m.id)).toEqual(['b', 'a']);
  });
  it.each([
    ['a reaction only', { reactions: [{ emoji: '👍', count: 1, userIds: ['x'] }] }, false],
    ['the content', { content: 'two' }, true],
    ['the preview clip', { attachmentMeta: { previewVideoUrl: '/c.mp4' } }, true],
    ['the deleted flag', { deleted: true }, true],
  ])('replaces a held message when %s changed: %s', (_name, change, replaced) => {
    const held = [a];
    const merged = mergeMessages(held, [{ ...a, ...change }]);
    expect(merged === held).toBe(!replaced);
  });
});

describe('loading older history', () => {
  const base = { sentinelVisible: true, tabEmpty: false, hasMore: true, loading: false, callerLoading: false, failures: 0 };
  it.each([
    [{}, true],
    [{ sentinelVisible: false }, false],
    [{ sentinelVisible: false, tabEmpty: true }, true],
    [{ hasMore: false }, false],
    [{ loading: true }, false],
    [{ callerLoading: true }, false],
    [{ failures: 2 }, true],
    [{ failures: 3 }, false],
  ])('%j → %s', (over, load) => expect(shouldLoadOlder({ ...base, ...over })).toBe(load));
  it.each([[-60, 10, 1], [60, 10, -1], [50, 0, 0], [60, 50, 0]])('swipe %i,%i moves the tab by %i', (dx, dy, step) => expect(tabSwipe(dx, dy)).toBe(step));
});
