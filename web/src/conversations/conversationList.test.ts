import { describe, expect, it, vi } from 'vitest';
import type { DmConversation } from '../core/records/people';
import { mergeConversationRows, walkConversationPages, type ConversationPage } from './conversationList';

const row = (otherUserId: string, lastMessageId: string, lastMessageAt: string, extra: Partial<DmConversation> = {}): DmConversation =>
  ({ otherUserId, username: otherUserId, nickname: '', preview: '', unreadCount: 0, lastMessageId, lastMessageAt, ...extra });

describe('walkConversationPages', () => {
  it('stops when the service hands out the same cursor again', async () => {
    const fetchPage = vi.fn(async (before: string | null): Promise<ConversationPage> =>
      ({ conversations: [row(`u${before ?? 0}`, 'm', '2026-01-01T00:00:00Z')], hasMore: true, nextBefore: 'c1' }));
    const pages: number[] = [];
    await walkConversationPages(fetchPage, (rows) => pages.push(rows.length));
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([null, 'c1']);
    expect(pages).toEqual([1, 1]);
  });

  it.each([
    ['no more pages', { hasMore: false, nextBefore: 'c1' }],
    ['an empty cursor', { hasMore: true, nextBefore: null }],
  ])('ends at %s', async (_, tail) => {
    const fetchPage = vi.fn(async () => ({ conversations: [], ...tail }));
    await walkConversationPages(fetchPage, () => undefined);
    expect(fetchPage).toHaveBeenCalledTimes(1);
  });

  it('ends quietly on a failure and says whether the first page came', async () => {
    const failing = vi.fn(async (before: string | null) => {
      if (before) throw new Error('down');
      return { conversations: [], hasMore: true, nextBefore: 'c1' };
    });
    await expect(walkConversationPages(failing, () => undefined)).resolves.toBe(true);
    await expect(walkConversationPages(async () => { throw new Error('down'); }, () => undefined)).resolves.toBe(false);
  });
});

describe('mergeConversationRows', () => {
  it('collapses rows of one member, keeps a seen read mark for the same message, and sorts newest first', () => {
    const known = [row('a', 'm1', '2026-01-01T10:00:00Z', { readByOther: true }), row('b', 'm2', '2026-01-01T09:00:00Z', { readByOther: true })];
    const fetched = [
      row('a', 'm1', '2026-01-01T10:00:00Z', { readByOther: false }),
      row('b', 'm3', '2026-01-01T11:00:00Z', { readByOther: false }),
      row('c', 'm0', '2026-01-01T11:00:00Z'),
    ];
    const merged = mergeConversationRows(known, fetched);
    expect(merged.map((r) => [r.otherUserId, r.readByOther ?? false])).toEqual([['b', false], ['c', false], ['a', true]]);
  });
});
