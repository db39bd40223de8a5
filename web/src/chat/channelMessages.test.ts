import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import { eventContext } from '../core/testing/events';
import type { ChannelCalls, ChannelPage, PostArgs } from './channelCalls';
import { createChannelMessages, EDIT_CONFIRM_MS, type ChatCommands } from './channelMessages';
import { onChannelMessage, type ChannelEventState } from './events';

const T0 = Date.parse('2025-03-01T10:00:00.000Z');
const at = (second: number) => new Date(T0 + second * 1000).toISOString();
const me: User = { id: 'me', username: 'ann' } as User;
function msg(id: string, second: number, extra: Partial<Message> = {}): Message {
  return { id, channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: id, timestamp: at(second), reactions: [], ...extra };
}
const ids = (list: readonly Message[] | undefined) => (list ?? []).map((m) => m.id);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(options: { socket?: Partial<ChatCommands> | null; markRead?: () => Promise<void> } = {}) {
  let state: ChannelEventState = { servers: [], channelMessages: {}, channelUnreads: { c1: 3 }, typing: {}, recording: {}, activity: {}, pollVotes: {} };
  const store = { get: () => state, update: (change: (s: ChannelEventState) => ChannelEventState) => void (state = change(state)) };
  // A message as the gateway delivers it to the open channel, through the live path's own rule.
  const deliver = (message: Message) => store.update((s) => onChannelMessage(s, message, eventContext({ currentUser: me, visibleChannelId: 'c1' })).state);
  const pages: Array<{ args: { before?: string | null }; answer: ReturnType<typeof deferred<ChannelPage>> }> = [];
  const posts: Array<{ args: PostArgs; answer: ReturnType<typeof deferred<Message>> }> = [];
  const calls: ChannelCalls = {
    page: (args) => {
      const answer = deferred<ChannelPage>();
      pages.push({ args, answer });
      return answer.promise;
    },
    post: (args) => {
      const answer = deferred<Message>();
      posts.push({ args, answer });
      return answer.promise;
    },
    markRead: options.markRead ?? (() => Promise.resolve()),
  };
  const handlers = new Map<string, (event: never) => void>();
  type Handler = (event: never) => void;
  const socket: ChatCommands | null = options.socket === null ? null : {
    sendReactionAdd: () => true,
    sendReactionRemove: () => true,
    sendMessageEdit: () => true,
    sendMessageDelete: () => true,
    sendTyping: () => true,
    onEvent: (type, handler) => {
      handlers.set(type, handler as Handler);
      return () => handlers.delete(type);
    },
    ...options.socket,
  };
  const toasts: string[] = [];
  let n = 0;
  let snapshots = 0;
  const controller = createChannelMessages({
    store, calls, socket: () => socket, currentUser: () => me, selectedChannelId: () => 'c1',
    showToast: (text) => toasts.push(text), t: (key) => key, newId: () => `tmp-${++n}`, now: () => new Date(T0 + 30_000),
    refreshUnreads: () => void (snapshots += 1),
  });
  if (socket) controller.attach(socket);
  const emit = (type: string, event: unknown) => handlers.get(type)?.(event as never);
  return { controller, deliver, list: () => state.channelMessages.c1, state: () => state, pages, posts, toasts, emit, snapshots: () => snapshots };
}
const page = (messages: Message[], hasMore: boolean, nextBeforeId: string | null = messages[0]?.id ?? null): ChannelPage => ({ messages, hasMore, nextBeforeId, isPreview: false });
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.useRealTimers());

describe('history', () => {
  it('a message that arrives live while the latest page loads keeps its place after the merge', async () => {
    const { controller, deliver, list, pages } = setup();
    const loading = controller.loadChannelHistory('c1');
    deliver(msg('live', 50));
    pages[0]!.answer.resolve(page([msg('p1', 10), msg('p2', 20), msg('p3', 60)], true));
    await loading;
    expect(ids(list())).toEqual(['p1', 'p2', 'live', 'p3']);
    expect(controller.history('c1')).toMatchObject({ hasMore: true, nextBeforeId: 'p1', loading: false });
  });

  it('held messages older than the page put the cursor at the oldest of them', async () => {
    const { controller, deliver, pages } = setup();
    deliver(msg('old', 1));
    const loading = controller.loadChannelHistory('c1');
    pages[0]!.answer.resolve(page([msg('p1', 10)], false));
    await loading;
    expect(controller.history('c1')).toMatchObject({ hasMore: true, nextBeforeId: 'old' });
  });

  it('loads the latest page once unless forced, never twice at once, and a reload asked meanwhile follows once', async () => {
    const { controller, pages } = setup();
    const first = controller.loadChannelHistory('c1');
    void controller.loadChannelHistory('c1', true);
    void controller.loadChannelHistory('c1', true);
    expect(pages).toHaveLength(1);
    pages[0]!.answer.resolve(page([], false));
    await new Promise((r) => setTimeout(r, 0));
    expect(pages).toHaveLength(2);
    pages[1]!.answer.resolve(page([], false));
    await first;
    await controller.loadChannelHistory('c1');
    expect(pages).toHaveLength(2);
    void controller.loadChannelHistory('c1', true);
    expect(pages).toHaveLength(3);
  });

  it('a failed first load keeps the error, shows it, and may be tried again', async () => {
    const { controller, pages, toasts } = setup();
    const loading = controller.loadChannelHistory('c1');
    pages[0]!.answer.reject(new Error('Could not load messages (500)'));
    await loading;
    expect(controller.history('c1')).toMatchObject({ error: 'Could not load messages (500)', loading: false });
    expect(toasts).toEqual(['Could not load messages (500)']);
    void controller.loadChannelHistory('c1');
    expect(pages).toHaveLength(2);
  });

  it('asks for one older page at a time and merges it without copies', async () => {
    const { controller, list, pages } = setup();
    const loading = controller.loadChannelHistory('c1');
    pages[0]!.answer.resolve(page([msg('m3', 30), msg('m4', 40)], true));
    await loading;
    const more = controller.handleLoadMore('c1');
    void controller.handleLoadMore('c1');
    expect(pages.map((p) => p.args.before)).toEqual([null, 'm3']);
    pages[1]!.answer.resolve(page([msg('m1', 10), msg('m2', 20), msg('m3', 30)], false));
    await more;
    expect(ids(list())).toEqual(['m1', 'm2', 'm3', 'm4']);
    expect(controller.history('c1').hasMore).toBe(false);
    await controller.handleLoadMore('c1');
    expect(pages).toHaveLength(2);

    // A forced reload of the latest page, once read back to the start, claims no older history.
    const reload = controller.loadChannelHistory('c1', true);
    pages[2]!.answer.resolve(page([msg('m4', 40), msg('m5', 50)], true));
    await reload;
    expect(ids(list())).toEqual(['m1', 'm2', 'm3', 'm4', 'm5']);
    expect(controller.history('c1')).toMatchObject({ hasMore: false, nextBeforeId: null });
  });
});

describe('sending', () => {
  it('shows the message at once and replaces it with the answer; the unread entry goes', async () => {
    const { controller, list, posts, state } = setup();
    expect(controller.handleSendMessage('hello')).toBe(true);
    expect(list()).toMatchObject([{ id: 'tmp-1', status: 'sending', content: 'hello', authorId: 'me' }]);
    expect(posts[0]!.args).toMatchObject({ channelId: 'c1', content: 'hello', clientMessageId: 'tmp-1' });
    posts[0]!.answer.resolve(msg('s1', 30, { authorId: 'me', content: 'hello', clientMessageId: 'tmp-1' }));
    await flush();
    expect(list()).toMatchObject([{ id: 's1', status: 'sent' }]);
    expect(state().channelUnreads).toEqual({});
  });

  it.each([
    ['echo first, then the answer', ['echo', 'answer']],
    ['answer first, then the echo', ['answer', 'echo']],
  ])('%s leaves one row', async (_name, order) => {
    const { controller, deliver, list, posts } = setup();
    controller.handleSendMessage('same text');
    controller.handleSendMessage('same text');
    const server = msg('s2', 31, { authorId: 'me', content: 'same text', clientMessageId: 'tmp-2' });
    for (const step of order) {
      if (step === 'echo') deliver(server);
      else posts[1]!.answer.resolve(server);
      await flush();
    }
    expect(list()!.map((m) => [m.id, m.status])).toEqual([['tmp-1', 'sending'], ['s2', 'sent']]);
  });

  it('a failed send stays with status failed and a toast; a retry sends the same client id again', async () => {
    const { controller, list, posts, toasts } = setup();
    controller.handleSendMessage('hi');
    posts[0]!.answer.reject(new Error('offline'));
    await flush();
    expect(list()).toMatchObject([{ id: 'tmp-1', status: 'failed' }]);
    expect(toasts).toEqual(['appLayout.sendFail']);
    controller.handleRetryMessage('tmp-1', 'c1');
    expect(list()).toMatchObject([{ id: 'tmp-1', status: 'sending' }]);
    expect(posts[1]!.args.clientMessageId).toBe('tmp-1');
    posts[1]!.answer.resolve(msg('s1', 30, { authorId: 'me', content: 'hi' }));
    await flush();
    expect(list()).toMatchObject([{ id: 's1', status: 'sent' }]);
  });

  it('an echo that arrives while the entry is failed still replaces it', async () => {
    const { controller, deliver, list, posts } = setup();
    controller.handleSendMessage('hi');
    posts[0]!.answer.reject(new Error('timed out'));
    await flush();
    deliver(msg('s1', 30, { authorId: 'me', content: 'hi', clientMessageId: 'tmp-1' }));
    expect(list()!.map((m) => [m.id, m.status])).toEqual([['s1', 'sent']]);
  });

  it('a message from others is placed by time and added once', () => {
    const { deliver, list } = setup();
    for (const m of [msg('b', 2), msg('a', 1), msg('b', 2), msg('c', 3)]) deliver(m);
    expect(ids(list())).toEqual(['a', 'b', 'c']);
  });
});

describe('reactions and edits', () => {
  it('a reaction the socket cannot send is rolled back at once', () => {
    const { controller, deliver, list } = setup({ socket: { sendReactionAdd: () => false } });
    deliver(msg('m1', 1));
    controller.handleChannelReact('c1', 'm1', '👍');
    expect(list()![0]!.reactions).toEqual([]);
  });

  it('a reaction the socket takes stays', () => {
    const { controller, deliver, list } = setup();
    deliver(msg('m1', 1));
    controller.handleChannelReact('c1', 'm1', '👍');
    expect(list()![0]!.reactions).toEqual([{ emoji: '👍', count: 1, userIds: ['me'] }]);
    controller.handleChannelUnreact('c1', 'm1', '👍');
    expect(list()![0]!.reactions).toEqual([]);
  });

  it.each([
    ['an added reaction', 'added', [], ['👍']],
    ['a removed reaction', 'removed', ['👍'], []],
  ])('%s the service refuses goes back for this member, with a toast', (_name, action, expected, start) => {
    const { controller, deliver, emit, list, toasts } = setup();
    deliver(msg('m1', 1, { reactions: [{ emoji: '🔥', count: 1, userIds: ['bob'] }] }));
    if (start.length) controller.handleChannelReact('c1', 'm1', '👍');
    if (action === 'added') controller.handleChannelReact('c1', 'm1', '👍');
    else controller.handleChannelUnreact('c1', 'm1', '👍');
    emit('message_action_failed', { action, channelId: 'c1', messageId: 'm1', emoji: '👍' });
    const mine = list()![0]!.reactions.filter((r) => r.userIds.includes('me')).map((r) => r.emoji);
    expect(mine).toEqual(expected);
    expect(list()![0]!.reactions.find((r) => r.emoji === '🔥')).toMatchObject({ count: 1, userIds: ['bob'] });
    expect(toasts).toEqual(['appLayout.reactionFail']);
  });

  it('a refused deletion leaves the message and says so', () => {
    const { controller, deliver, emit, list, toasts } = setup();
    deliver(msg('m1', 1));
    controller.handleDeleteChannelMessage('c1', 'm1');
    emit('message_action_failed', { action: 'deleted', channelId: 'c1', messageId: 'm1' });
    expect(list()![0]!.deleted).toBeFalsy();
    expect(toasts).toEqual(['appLayout.deleteFail']);
  });

  it('an edit resolves on its event, on a refusal, or fails after 15 s with a toast', async () => {
    vi.useFakeTimers();
    const { controller, emit, toasts } = setup();
    const confirmed = controller.handleEditChannelMessage('c1', 'm1', 'x', null);
    emit('message_edited', { channelId: 'c1', messageId: 'm1', content: 'x', editedAt: at(40) });
    await expect(confirmed).resolves.toBe(true);
    const refused = controller.handleEditChannelMessage('c1', 'm1', 'y', null);
    emit('message_action_failed', { action: 'edited', channelId: 'c1', messageId: 'm1' });
    await expect(refused).resolves.toBe(false);
    const silent = controller.handleEditChannelMessage('c1', 'm1', 'z', null);
    vi.advanceTimersByTime(EDIT_CONFIRM_MS);
    await expect(silent).resolves.toBe(false);
    expect(toasts).toEqual(['appLayout.editFail']);
  });

  it('a second edit of the same message settles the first as failed; a dropped edit fails at once', async () => {
    const { controller } = setup();
    const first = controller.handleEditChannelMessage('c1', 'm1', 'a', null);
    const second = controller.handleEditChannelMessage('c1', 'm1', 'b', null);
    await expect(first).resolves.toBe(false);
    controller.dispose();
    await expect(second).resolves.toBe(false);
    const offline = setup({ socket: { sendMessageEdit: () => false } });
    await expect(offline.controller.handleEditChannelMessage('c1', 'm1', 'c', null)).resolves.toBe(false);
  });
});

describe('read marks', () => {
  it('a read mark that fails reads the unread snapshot again; one that succeeds clears the entry', async () => {
    const failing = setup({ markRead: () => Promise.reject(new Error('offline')) });
    await failing.controller.markLoadedChannelRead('c1');
    expect(failing.snapshots()).toBe(1);
    expect(failing.state().channelUnreads).toEqual({ c1: 3 });
    const working = setup();
    await working.controller.markLoadedChannelRead('c1');
    expect(working.snapshots()).toBe(0);
    expect(working.state().channelUnreads).toEqual({});
  });
});

describe('my own signals', () => {
  it('recording tells the channel, shows on my side for 2.6 s and tells the island as it starts and ends', () => {
    vi.useFakeTimers();
    const sent: string[] = [];
    const { controller } = setup({ socket: { sendRecording: (channelId: string) => (sent.push(channelId), true) } });
    let told = 0;
    const off = controller.subscribeLocalSignals(() => void (told += 1));
    controller.handleRecording();
    expect([sent, controller.localRecording()?.channelId, told]).toEqual([['c1'], 'c1', 1]);
    vi.advanceTimersByTime(2600);
    expect([controller.localRecording(), told]).toEqual([null, 2]);
    off();
  });
});
