// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import type { DmConversation } from '../core/records/people';
import type { ConversationPage } from './conversationList';
import { useConversationList } from './useConversationList';

let view: Rendered;
beforeEach(() => {
  view = renderInto(undefined, { attach: false });
});
afterEach(unmountRendered);

interface S { conversations: DmConversation[]; conversationsHasMore: boolean; conversationsCursor: string | null }
const row = (id: string, at: string): DmConversation => ({ otherUserId: id, username: id, nickname: '', preview: '', unreadCount: 0, lastMessageId: `m-${id}`, lastMessageAt: at });

function storeOf(initial: S) {
  let state = initial;
  return { get: () => state, update: (change: (s: S) => S) => void (state = change(state)) };
}

type Answer = { before?: string; resolve: (page: ConversationPage) => void; reject: (e: Error) => void };

async function mount(initial: S) {
  const store = storeOf(initial);
  const asked: Answer[] = [];
  const fetchPage = (args: { limit: number; before?: string }) => new Promise<ConversationPage>((resolve, reject) => asked.push({ ...(args.before ? { before: args.before } : {}), resolve, reject }));
  let list!: ReturnType<typeof useConversationList<S>>;
  function Harness({ ready }: { ready: boolean }) {
    list = useConversationList(store, ready, 'friends', fetchPage);
    return null;
  }
  await view.renderAsync(<Harness ready />);
  return { store, asked, list: () => list };
}

describe('the conversation list', () => {
  it('a walk cut short keeps the cursor of the last page that came, and the next page is read once however often it is asked for', async () => {
    const m = await mount({ conversations: [], conversationsHasMore: true, conversationsCursor: 'p2' });
    await act(async () => m.asked[0]!.resolve({ conversations: [row('a', '2026-03-10T10:00:00Z')], hasMore: true, nextBefore: 'p2' }));
    await act(async () => m.asked[1]!.reject(new Error('down')));
    expect(m.store.get()).toMatchObject({ conversationsHasMore: true, conversationsCursor: 'p2' });

    await act(async () => {
      void m.list().loadMoreConversations();
      void m.list().loadMoreConversations();
    });
    expect(m.asked.slice(2).map((a) => a.before)).toEqual(['p2']);
    await act(async () => m.asked[2]!.resolve({ conversations: [row('b', '2026-03-01T10:00:00Z')], hasMore: false, nextBefore: null }));
    expect(m.store.get().conversations.map((r) => r.otherUserId)).toEqual(['a', 'b']);
    expect(m.store.get().conversationsHasMore).toBe(false);
    await act(async () => void m.list().loadMoreConversations());
    expect(m.asked).toHaveLength(3);
  });

  it('a walk to the end leaves no further page', async () => {
    const m = await mount({ conversations: [], conversationsHasMore: true, conversationsCursor: 'p2' });
    await act(async () => m.asked[0]!.resolve({ conversations: [], hasMore: true, nextBefore: 'p2' }));
    await act(async () => m.asked[1]!.resolve({ conversations: [row('b', '2026-03-01T10:00:00Z')], hasMore: false, nextBefore: null }));
    expect(m.store.get()).toMatchObject({ conversationsHasMore: false, conversationsCursor: null });
  });
});
