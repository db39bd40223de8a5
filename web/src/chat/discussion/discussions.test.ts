import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { eventContext } from '../../core/testing/events';
import type { ChatCommands } from '../channelMessages';
import type { CommentArgs, DiscussionCalls, DiscussionThread } from './discussionCalls';
import type { DiscussionPart } from './discussionState';
import { createDiscussions } from './discussions';
import { discussionEvents } from './events';

const me: User = { id: 'me', username: 'ann' } as User;
const msg = (id: string, second: number, over: Partial<Message> = {}): Message => ({
  id, channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: `text ${id}`, timestamp: `2026-01-01T00:00:${String(second).padStart(2, '0')}Z`, reactions: [], ...over,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup() {
  let state: DiscussionPart & { servers: [] } = { servers: [], channelMessages: { c1: [msg('p1', 1), msg('m2', 2)] }, discussion: null };
  const store = { get: () => state, update: (change: (s: typeof state) => typeof state) => void (state = change(state)) };
  const reads: Array<{ args: { channelId: string; parentId: string }; answer: ReturnType<typeof deferred<DiscussionThread>> }> = [];
  const sends: Array<{ args: CommentArgs; answer: ReturnType<typeof deferred<{ message: Message; commentCount: number | null }>> }> = [];
  const calls: DiscussionCalls = {
    fetch: (args) => {
      const answer = deferred<DiscussionThread>();
      reads.push({ args, answer });
      return answer.promise;
    },
    comment: (args) => {
      const answer = deferred<{ message: Message; commentCount: number | null }>();
      sends.push({ args, answer });
      return answer.promise;
    },
  };
  const typed: string[] = [];
  const socket = { sendTyping: (channelId: string) => typed.push(channelId) > 0 } as unknown as ChatCommands;
  const toasts: string[] = [];
  const closed: string[] = [];
  let n = 0;
  const discussions = createDiscussions({
    store, calls, socket: () => socket, currentUser: () => me, showToast: (text) => toasts.push(text), t: (key) => key,
    newId: () => `tmp${++n}`, now: () => new Date('2026-01-01T00:00:30Z'), closeNotifications: (tag) => closed.push(tag),
  });
  const deliver = (event: Record<string, unknown>) => store.update((s) => discussionEvents.discussion_comment_added!(s, event, eventContext({ currentUser: me })).state);
  return { get: () => state, discussions, reads, sends, toasts, closed, typed, deliver };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const thread = (s: DiscussionPart) => s.discussion?.messages.map((m) => `${m.id}:${m.status ?? ''}`);

describe('opening a discussion', () => {
  it('reads the thread, shows it, counts it on the row and closes its notifications', async () => {
    const r = setup();
    void r.discussions.openDiscussion(r.get().channelMessages.c1![0]!);
    expect(r.get().discussion).toMatchObject({ channelId: 'c1', parentId: 'p1', loading: true, messages: [] });
    expect(r.get().discussion!.parent!.id).toBe('p1');
    expect(r.closed).toEqual(['discussion:p1']);
    expect(r.reads[0]!.args).toEqual({ channelId: 'c1', parentId: 'p1' });
    r.reads[0]!.answer.resolve({ parent: msg('p1', 1, { discussionCommentCount: 7 }), messages: [msg('k2', 4), msg('k1', 3)] });
    await flush();
    expect(r.get().discussion).toMatchObject({ loading: false, error: '' });
    expect(thread(r.get())).toEqual(['k1:', 'k2:']);
    expect(r.get().channelMessages.c1![0]!.discussionCommentCount).toBe(7);
    expect(r.get().discussion!.parent!.discussionCommentCount).toBe(7);
  });

  it('counts the comments read when the parent does not say', async () => {
    const r = setup();
    void r.discussions.openDiscussionFromLink('c1', 'p1');
    r.reads[0]!.answer.resolve({ parent: null, messages: [msg('k1', 3)] });
    await flush();
    expect(r.get().discussion!.parent!.id).toBe('p1');
    expect(r.get().channelMessages.c1![0]!.discussionCommentCount).toBe(1);
  });

  it.each([
    ['the service\'s sentence', new Error('message not found'), 'message not found'],
    ['its own text without one', new Error(''), 'apiErr.discussionFetch'],
  ])('a failed read shows %s', async (_name, error, text) => {
    const r = setup();
    void r.discussions.openDiscussionFromLink('c1', 'p1');
    r.reads[0]!.answer.reject(error);
    await flush();
    expect(r.get().discussion).toMatchObject({ loading: false, error: text });
  });

  it.each([
    ['a comment', msg('k1', 3, { discussionParentId: 'p1' })],
    ['a message of no channel', msg('d1', 3, { channelId: undefined as unknown as string })],
  ])('is not offered for %s', async (_name, message) => {
    const r = setup();
    await r.discussions.openDiscussion(message);
    expect(r.get().discussion).toBeNull();
    expect(r.reads).toHaveLength(0);
  });

  it('a thread read for a discussion closed meanwhile is dropped', async () => {
    const r = setup();
    void r.discussions.openDiscussionFromLink('c1', 'p1');
    r.discussions.closeDiscussion();
    r.reads[0]!.answer.resolve({ parent: msg('p1', 1, { discussionCommentCount: 3 }), messages: [msg('k1', 3)] });
    await flush();
    expect(r.get().discussion).toBeNull();
    expect(r.get().channelMessages.c1![0]!.discussionCommentCount).toBeUndefined();
  });
});

describe('commenting', () => {
  async function opened() {
    const r = setup();
    void r.discussions.openDiscussionFromLink('c1', 'p1');
    r.reads[0]!.answer.resolve({ parent: msg('p1', 1), messages: [msg('k1', 3, { content: '' , attachmentName: 'a.png' })] });
    await flush();
    return r;
  }

  it('shows the comment at once and replaces it with the service\'s, counting it', async () => {
    const r = await opened();
    expect(r.discussions.sendDiscussionComment('hi', 'k1')).toBe(true);
    const shown = r.get().discussion!.messages.find((m) => m.id === 'tmp1')!;
    expect(shown).toMatchObject({ status: 'sending', discussionParentId: 'p1', channelId: 'c1', replyTo: { id: 'k1', authorUsername: 'bob', content: 'a.png' } });
    expect(r.sends[0]!.args).toMatchObject({ channelId: 'c1', parentId: 'p1', content: 'hi', clientMessageId: 'tmp1', replyToId: 'k1' });
    r.sends[0]!.answer.resolve({ message: msg('k9', 30, { authorId: 'me', content: 'hi', clientMessageId: 'tmp1' }), commentCount: 2 });
    await flush();
    expect(thread(r.get())).toEqual(['k1:', 'k9:sent']);
    expect(r.get().channelMessages.c1![0]!.discussionCommentCount).toBe(2);
  });

  it('stays one comment when the live event comes before the answer', async () => {
    const r = await opened();
    r.discussions.sendDiscussionComment('hi');
    const confirmed = msg('k9', 30, { authorId: 'me', content: 'hi', clientMessageId: 'tmp1' });
    r.deliver({ channelId: 'c1', parentMessageId: 'p1', commentCount: 2, message: confirmed });
    expect(thread(r.get())).toEqual(['k1:', 'k9:sent']);
    r.sends[0]!.answer.resolve({ message: confirmed, commentCount: 2 });
    await flush();
    expect(thread(r.get())).toEqual(['k1:', 'k9:sent']);
  });

  it('a failed comment stays, marked failed with a toast, and goes again under its id', async () => {
    const r = await opened();
    r.discussions.sendDiscussionComment('hi');
    r.sends[0]!.answer.reject(new Error('could not'));
    await flush();
    expect(thread(r.get())).toEqual(['k1:', 'tmp1:failed']);
    expect(r.toasts).toEqual(['appLayout.sendFail']);
    r.discussions.retryDiscussionComment('tmp1');
    expect(thread(r.get())).toEqual(['k1:', 'tmp1:sending']);
    expect(r.sends[1]!.args.clientMessageId).toBe('tmp1');
  });

  it('a reaction applied to the thread reaches the comment and the card alike', async () => {
    const r = await opened();
    r.discussions.applyDiscussionReaction('k1', '🔥', 'bob', 'added');
    r.discussions.applyDiscussionReaction('p1', '👍', 'bob', 'added');
    r.discussions.applyDiscussionReaction('p1', '👍', 'bob', 'removed');
    expect(r.get().discussion!.messages[0]!.reactions).toEqual([{ emoji: '🔥', count: 1, userIds: ['bob'] }]);
    expect(r.get().discussion!.parent!.reactions).toEqual([]);
  });

  it('sends nothing without an open discussion, and its typing goes to the thread\'s channel', async () => {
    const r = setup();
    expect(r.discussions.sendDiscussionComment('hi')).toBe(false);
    r.discussions.handleTyping();
    expect(r.typed).toEqual([]);
    const o = await opened();
    o.discussions.handleTyping();
    expect(o.typed).toEqual(['c1']);
  });
});
