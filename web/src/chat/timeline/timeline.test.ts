import { describe, expect, it, vi } from 'vitest';
import type { Message } from '../../core/records/message';
import { estimateMessageRowHeight, isGrouped, layoutMetrics } from './layout';
import { decideOpening } from './opening';

const T0 = Date.parse('2025-03-01T10:00:00.000Z');
function msg(id: string, ms: number, authorId = 'bob', extra: Partial<Message> = {}): Message {
  return { id, authorId, authorUsername: authorId, content: 'x', timestamp: new Date(T0 + ms).toISOString(), reactions: [], ...extra };
}
const others = (count: number, from = 0) => Array.from({ length: count }, (_, i) => msg(`m${from + i}`, (from + i) * 1000));

describe('opening position', () => {
  it.each([
    ['nothing unread', others(5), 0, true, { kind: 'bottom' }],
    ['unread but nothing loaded yet', [], 3, true, { kind: 'wait' }],
    ['150 unread, 100 loaded, more exists', others(100, 50), 150, true, { kind: 'older' }],
    ['150 unread, 200 loaded', others(200), 150, true, { kind: 'message', id: 'm49', firstUnreadId: 'm50' }],
    ['unread reach the first message', others(10), 10, false, { kind: 'message', id: 'm0', firstUnreadId: 'm0' }],
    ['more unread than history holds', others(10), 30, false, { kind: 'message', id: 'm0', firstUnreadId: 'm0' }],
    ['only own messages', [msg('a', 0, 'me'), msg('b', 1, 'me')], 4, false, { kind: 'bottom' }],
    ['own messages are skipped in the count', [msg('a', 0), msg('b', 1), msg('c', 2, 'me'), msg('d', 3)], 2, false, { kind: 'message', id: 'a', firstUnreadId: 'b' }],
  ])('%s', (_name, list, unread, hasOlder, expected) => {
    expect(decideOpening(list as Message[], unread as number, 'me', hasOlder as boolean)).toEqual(expected);
  });
});

describe('grouping and estimates', () => {
  it.each([
    ['4 min 59 s later', 299_000, {}, true],
    ['5 min later', 300_000, {}, false],
    ['a reply', 1000, { replyToId: 'x' }, false],
  ])('%s', (_name, gap, extra, grouped) => {
    expect(isGrouped(msg('b', gap, 'bob', extra), msg('a', 0))).toBe(grouped);
  });

  it('estimates a 20 000-character line at 40 lines of 23 px', () => {
    const metrics = layoutMetrics(1280, 960);
    const previous = msg('a', 0, 'ann');
    const long = msg('b', 1000, 'bob', { content: 'y'.repeat(20_000) });
    expect(estimateMessageRowHeight(long, previous, metrics)).toBe(8 + 34 + 40 * 23);
  });
});

describe('metadata builds', () => {
  it('sends only the latest build, at most once per frame and one at a time', async () => {
    const { createBuildScheduler } = await import('./useChatTimelineMessages');
    const frames: Array<() => void> = [];
    const sent: number[] = [];
    const scheduler = createBuildScheduler((r) => sent.push(r.requestId), (run) => {
      frames.push(run);
      return () => undefined;
    }, 0);
    const build = (requestId: number) => ({ type: 'build' as const, requestId, resetKey: 'c', signature: String(requestId), messages: [] });
    let made = 0;
    for (let i = 1; i <= 50; i++) scheduler.push(() => (made++, build(i)));
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(sent).toEqual([50]);
    expect(made).toBe(1);
    // Nothing more goes out until the worker has answered the build in flight.
    scheduler.push(() => build(51));
    scheduler.push(() => build(52));
    expect(frames).toHaveLength(0);
    scheduler.settled();
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(sent).toEqual([50, 52]);
    scheduler.settled();
    expect(frames).toHaveLength(0);
  });

  it('spaces builds: the next waits until the spacing after the last has passed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      const { createBuildScheduler } = await import('./useChatTimelineMessages');
      const sent: number[] = [];
      const turns: Array<() => void> = [];
      const scheduler = createBuildScheduler((r) => sent.push(r.requestId), (run) => {
        turns.push(run);
        return () => undefined;
      }, 250);
      const build = (requestId: number) => ({ type: 'build' as const, requestId, resetKey: 'c', signature: String(requestId), messages: [] });
      scheduler.push(() => build(1));
      turns.shift()!();
      scheduler.settled();
      scheduler.push(() => build(2));
      scheduler.push(() => build(3));
      vi.advanceTimersByTime(249);
      expect(turns).toHaveLength(0);
      vi.advanceTimersByTime(1);
      turns.shift()!();
      expect(sent).toEqual([1, 3]);
      scheduler.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it('indexes and searches newest first', async () => {
    const { buildIndex, searchTexts } = await import('./metadataWorker');
    const built = buildIndex({
      type: 'build', requestId: 1, resetKey: 'c', signature: 's',
      messages: [
        { id: 'a', content: ' Hello There ', pinned: true, mediaKind: 'photo' },
        { id: 'b', content: 'nothing', pinned: false, mediaKind: null },
        { id: 'c', content: 'hello again', pinned: false, mediaKind: 'video' },
      ],
    });
    expect(built.result.indexEntries).toEqual([['a', 0], ['b', 1], ['c', 2]]);
    expect(built.result.pinnedMessageIds).toEqual(['a']);
    expect(built.result.mediaStats).toEqual({ photos: 1, videos: 1 });
    expect(searchTexts(built.texts, built.ids, ' HELLO ', 40)).toEqual(['c', 'a']);
    expect(searchTexts(built.texts, built.ids, 'hello', 1)).toEqual(['c']);
  });
});
