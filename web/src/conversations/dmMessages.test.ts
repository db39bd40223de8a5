import { describe, expect, it, vi } from 'vitest';
import { createStore } from '../app/shell/store';
import { ServiceError } from '../core/http/errors';
import type { Message } from '../core/records/message';
import { reconcileOwnMessage } from '../core/records/messageOrder';
import type { User } from '../core/records/user';
import { BLOCKED, type DmCalls } from './dmCalls';
import { createDmMessages, type DmState } from './dmMessages';

const me: User = { id: 'me', username: 'ann', nickname: '' } as User;
const BOB = 'bob';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

function setup(calls: Partial<DmCalls> = {}) {
  const store = createStore<DmState>({ dmMessages: {}, dmUnreads: { [BOB]: 2 }, conversations: [], blockedByIds: new Set(), users: [me], friends: [] });
  const showToast = vi.fn();
  let n = 0;
  const all: DmCalls = {
    page: vi.fn(async () => ({ messages: [], hasMore: false, nextBeforeId: null })),
    post: vi.fn(async () => { throw new Error('unset'); }),
    edit: vi.fn(async () => null), remove: vi.fn(async () => undefined), clear: vi.fn(async () => undefined),
    pins: vi.fn(async () => []), search: vi.fn(async () => []), listened: vi.fn(async () => undefined),
    ...calls,
  };
  const controller = createDmMessages({
    store, calls: all, socket: () => null, currentUser: () => me, showToast, t: (k) => k,
    newId: () => `c${++n}`, now: () => new Date('2026-03-01T10:00:00Z'),
  });
  const list = () => store.get().dmMessages[BOB] ?? [];
  return { store, controller, calls: all, showToast, list };
}

const stored = (over: Partial<Message> = {}): Message => ({
  id: 's1', clientMessageId: 'c1', content: 'hi', authorId: 'me', authorUsername: 'ann', timestamp: '2026-03-01T10:00:01Z', reactions: [], ...over,
});

describe('sending in a conversation', () => {
  it('shows the entry at once and keeps one row when the realtime copy comes before the answer', async () => {
    const answer = deferred<Message>();
    const { store, controller, list } = setup({ post: vi.fn(() => answer.promise) });
    expect(controller.handleSendDM(BOB, 'hi', undefined)).toBe(true);
    expect(list().map((m) => [m.id, m.status])).toEqual([['c1', 'sending']]);
    expect(store.get().dmUnreads[BOB]).toBeUndefined();
    // The gateway's copy: the shell merges it by the one own-message rule.
    store.update((s) => ({ ...s, dmMessages: { ...s.dmMessages, [BOB]: reconcileOwnMessage(s.dmMessages[BOB]!, stored()) } }));
    answer.resolve(stored());
    await vi.waitFor(() => expect(store.get().conversations[0]?.lastMessageId).toBe('s1'));
    expect(list().map((m) => [m.id, m.status])).toEqual([['s1', 'sent']]);
  });

  it('on a block keeps the entry failed with its text and marks the member as blocking', async () => {
    const { store, controller, list, showToast } = setup({ post: vi.fn(async () => { throw new ServiceError(BLOCKED, 403, 'заблокировано'); }) });
    controller.handleSendDM(BOB, 'still here', undefined, null);
    await vi.waitFor(() => expect(store.get().blockedByIds.has(BOB)).toBe(true));
    expect(list().map((m) => [m.content, m.status])).toEqual([['still here', 'failed']]);
    expect(showToast).not.toHaveBeenCalled();
  });

  it('marks a failed send, tells why, and retries under the same client id', async () => {
    const post = vi.fn<DmCalls['post']>().mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce(stored({ content: 'again' }));
    const { controller, list, showToast } = setup({ post });
    controller.handleSendDM(BOB, 'again', undefined, null);
    await vi.waitFor(() => expect(list()[0]?.status).toBe('failed'));
    expect(showToast).toHaveBeenCalledWith('appLayout.sendFail', 'error');
    controller.handleRetryDM(BOB, 'c1');
    await vi.waitFor(() => expect(list()[0]?.status).toBe('sent'));
    expect(post.mock.calls.map((c) => c[0].clientMessageId)).toEqual(['c1', 'c1']);
  });

  it('queues nothing for an empty message', () => {
    const { controller, list } = setup();
    expect(controller.handleSendDM(BOB, '   ', undefined)).toBe(false);
    expect(list()).toEqual([]);
  });
});

describe('history and changes', () => {
  it('forgets a failed first page so the next open asks again', async () => {
    const page = vi.fn<DmCalls['page']>().mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce({ messages: [stored({ authorId: BOB })], hasMore: false, nextBeforeId: null });
    const { controller, list } = setup({ page });
    await controller.loadDMHistory(BOB);
    expect(controller.isDmHistoryLoaded(BOB)).toBe(false);
    await controller.loadDMHistory(BOB);
    expect(list().map((m) => m.id)).toEqual(['s1']);
    await controller.loadDMHistory(BOB);
    expect(page).toHaveBeenCalledTimes(2);
  });

  it('puts a message back when the service refuses its deletion', async () => {
    const { store, controller, list, showToast } = setup({ remove: vi.fn(async () => { throw new Error('no'); }) });
    store.update((s) => ({ ...s, dmMessages: { [BOB]: [stored()] } }));
    const done = controller.handleDeleteDMMessage(BOB, 's1');
    expect(list()[0]?.deleted).toBe(true);
    await done;
    expect(list()[0]).toMatchObject({ content: 'hi' });
    expect(list()[0]?.deleted).toBeUndefined();
    expect(showToast).toHaveBeenCalledWith('appLayout.deleteFail', 'error');
  });

  it('puts a conversation just opened at the top, and brings a known row\'s profile up to date', () => {
    const { store, controller } = setup();
    const row = (id: string, at: string) => ({ otherUserId: id, username: id, nickname: '', preview: 'x', unreadCount: 0, lastMessageId: `m-${id}`, lastMessageAt: at });
    store.update((s) => ({ ...s, conversations: [row('carol', '2026-03-01T09:00:00Z'), row(BOB, '2026-02-01T09:00:00Z')] }));
    controller.ensureConversationRow('dave', { id: 'dave', username: 'dave', nickname: 'D' } as User);
    controller.ensureConversationRow(BOB, { id: BOB, username: 'bob', nickname: 'Bobby' } as User);
    expect(store.get().conversations.map((r) => [r.otherUserId, r.nickname])).toEqual([['dave', 'D'], ['carol', ''], [BOB, 'Bobby']]);
  });

  it('reports a voice message as listened once, and never my own', () => {
    const { store, controller, calls } = setup();
    store.update((s) => ({ ...s, dmMessages: { [BOB]: [stored({ id: 'v1', authorId: BOB }), stored({ id: 'v2' })] } }));
    controller.markVoiceListened(BOB, 'v1');
    controller.markVoiceListened(BOB, 'v1');
    controller.markVoiceListened(BOB, 'v2');
    expect(calls.listened).toHaveBeenCalledTimes(1);
  });
});
