import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { normaliseServer } from '../../core/records/server';
import { BOB, effectKinds, eventContext as ctx } from '../../core/testing/events';
import type { ActiveDiscussion } from './discussionState';
import { channelEvents } from '../events';
import { discussionEvents, type DiscussionEventState } from './events';

const SERVER = normaliseServer({ id: 's1', name: 'Club', isMember: true, channels: [{ id: 'c1', name: 'general', type: 'text' }] });
const msg = (id: string, second: number, over: Partial<Message> = {}): Message => ({
  id, channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: id, timestamp: `2026-01-01T00:00:${String(second).padStart(2, '0')}Z`, reactions: [], ...over,
});
const parent = msg('p1', 1, { discussionCommentCount: 1 });
const open = (over: Partial<ActiveDiscussion> = {}): ActiveDiscussion => ({
  channelId: 'c1', parentId: 'p1', parent, messages: [msg('k1', 2, { discussionParentId: 'p1' })], loading: false, error: '', ...over,
});
const state = (discussion: ActiveDiscussion | null = open()): DiscussionEventState => ({
  servers: [SERVER], channelMessages: { c1: [parent, msg('m2', 3)] }, discussion,
});
const run = (type: string, s: DiscussionEventState, event: Record<string, unknown>, context = ctx()) => discussionEvents[type]!(s, event, context);
const commentIds = (s: DiscussionEventState) => s.discussion?.messages.map((m) => `${m.id}:${m.status ?? ''}`);
const counts = (s: DiscussionEventState) => [s.channelMessages.c1?.[0]?.discussionCommentCount, s.discussion?.parent?.discussionCommentCount];

describe('a comment added', () => {
  it.each([
    ['joins the open thread and counts on the row and the card', state(), { message: msg('k2', 4, { authorId: 'bob' }) }, ['k1:', 'k2:'], [2, 2]],
    ['comes once, however often it is told', state(open({ messages: [msg('k1', 2), msg('k2', 4)] })), { message: msg('k2', 4) }, ['k1:', 'k2:'], [2, 2]],
    ['of my own takes the place of the entry shown while it was sent', state(open({ messages: [msg('k1', 2), msg('tmp', 5, { authorId: 'me', content: 'mine', status: 'sending' })] })),
      { message: msg('k9', 5, { authorId: 'me', content: 'mine', clientMessageId: 'tmp' }) }, ['k1:', 'k9:sent'], [2, 2]],
    ['to another thread only counts on its row', state(open({ parentId: 'm2', parent: msg('m2', 3) })), { message: msg('k2', 4) }, ['k1:'], [2, undefined]],
    ['while no thread is open only counts on the row', state(null), { message: msg('k2', 4) }, undefined, [2, undefined]],
  ])('%s', (_name, before, extra, comments, expected) => {
    const after = run('discussion_comment_added', before, { channelId: 'c1', parentMessageId: 'p1', commentCount: 2, ...extra }).state;
    expect(commentIds(after)).toEqual(comments);
    expect(counts(after)).toEqual(expected);
  });

  it('without its channel or parent changes nothing', () => {
    const before = state();
    expect(run('discussion_comment_added', before, { parentMessageId: 'p1', commentCount: 5, message: msg('k2', 4) }).state).toBe(before);
    expect(run('discussion_comment_added', before, { channelId: 'c1', commentCount: 5 }).state).toBe(before);
  });
});

describe('changes to the thread\'s copies', () => {
  const withFile = state(open({ messages: [msg('k1', 2, { attachmentUrl: '/uploads/attachments/a.png', attachmentPreviewUrl: '/p', attachmentName: 'a.png', attachmentType: 'image/png', attachmentSize: 4 })] }));
  it('a deleted comment keeps nothing of its text or file, and the parent counts what is left', () => {
    const after = run('message_deleted', withFile, { channelId: 'c1', messageId: 'k1', discussionParentId: 'p1', commentCount: 0 }).state;
    const copy = after.discussion!.messages[0]!;
    expect(copy).toMatchObject({ deleted: true, content: '' });
    for (const key of ['attachmentUrl', 'attachmentPreviewUrl', 'attachmentName', 'attachmentType', 'attachmentSize', 'attachmentMeta', 'attachments']) expect(copy).not.toHaveProperty(key);
    expect(counts(after)).toEqual([0, 0]);
  });

  it('a deleted parent shows deleted on the card', () => {
    const after = run('message_deleted', state(), { channelId: 'c1', messageId: 'p1' }).state;
    expect(after.discussion!.parent).toMatchObject({ deleted: true, content: '' });
  });

  it.each([
    ['message_edited', { messageId: 'k1', content: 'changed', editedAt: '2026-01-01T00:01:00Z' }, { content: 'changed', editedAt: '2026-01-01T00:01:00Z' }],
    ['reaction_update', { messageId: 'k1', emoji: '🔥', userId: 'bob', action: 'added' }, { reactions: [{ emoji: '🔥', count: 1, userIds: ['bob'] }] }],
    ['reaction_update', { messageId: 'k1', emoji: '🔥', userId: 'bob', action: 'added', reactions: [{ emoji: '👍', count: 2, userIds: ['a', 'b'] }] }, { reactions: [{ emoji: '👍', count: 2, userIds: ['a', 'b'] }] }],
  ])('%s reaches the comment', (type, event, expected) => {
    expect(run(type, state(), { channelId: 'c1', ...event }).state.discussion!.messages[0]).toMatchObject(expected);
  });

  it.each([
    ['message_edited', { messageId: 'k1' }],
    ['reaction_update', { messageId: 'k1', emoji: '🔥' }],
    ['message_deleted', {}],
  ])('%s without its fields changes nothing', (type, event) => {
    const before = state();
    expect(run(type, before, event).state).toBe(before);
  });
});

describe('someone commented on my message', () => {
  const event = { channelId: 'c1', parentMessageId: 'p1', serverId: 's1', serverName: 'Club', commentedBy: 'bob', preview: 'nice', messageId: 'k2' };
  it('offers a notification that opens the thread at the comment, with a toast when none shows', () => {
    const { effects } = run('discussion_comment_notification', state(null), event);
    expect(effectKinds(effects)).toEqual(['notify:discussion:p1']);
    const notify = effects[0]!;
    if (notify.kind !== 'notify') throw new Error('not a notification');
    expect(notify.request).toMatchObject({ kind: 'mention', body: 'nice', url: '/?channel=c1&discussion=p1&message=k2', title: 'appLayout.discussionCommentedInServer{"name":"bob","server":"Club"}' });
    expect(notify.toastIfNotShown).toBe(notify.request.title);
  });

  it.each([
    ['reading the thread closes its notifications only', state(), ctx(), ['closeNotifications']],
    ['the thread open in a window not looked at still notifies', state(), ctx({ appActive: false }), ['notify:discussion:p1']],
    ['a muted channel stays quiet', state(null), ctx({ mutedChannelIds: new Set(['c1']) }), []],
    ['a muted server stays quiet', state(null), ctx({ mutedServerIds: new Set(['s1']) }), []],
  ])('%s', (_name, before, context, kinds) => {
    expect(effectKinds(run('discussion_comment_notification', before, event, context).effects)).toEqual(kinds);
  });

  it('names the commenter from a record, and "server" without one', () => {
    const titleOf = (extra: Record<string, unknown>) => {
      const effect = run('discussion_comment_notification', state(null), { channelId: 'c1', parentMessageId: 'p1', ...extra }).effects[0];
      return effect?.kind === 'notify' ? effect.request.title : '';
    };
    expect(titleOf({ commentedBy: { username: BOB.username } })).toBe('appLayout.discussionCommented{"name":"bob"}');
    expect(titleOf({})).toBe('appLayout.discussionCommented{"name":"appLayout.serverKind"}');
  });
});

describe('a mention in a comment', () => {
  const event = { mentionedBy: 'bob', channelId: 'c1', serverName: 'Club', messageId: 'k2', parentMessageId: 'p1' };
  it('is left to the discussion by the channel', () => {
    const channelState = { ...state(null), channelUnreads: {}, typing: {}, recording: {}, activity: {}, pollVotes: {} };
    expect(channelEvents.mention!(channelState, event, ctx()).effects).toEqual([]);
  });
  it.each([
    ['reading that thread: quiet', state(), ctx(), []],
    ['reading it with the window away: notified', state(), ctx({ appActive: false }), ['notify:mention:c1']],
    ['reading another thread: notified', state(open({ parentId: 'm2' })), ctx(), ['notify:mention:c1']],
    ['no thread open, even on its channel: notified', state(null), ctx({ visibleChannelId: 'c1' }), ['notify:mention:c1']],
    ['its channel muted: quiet', state(null), ctx({ mutedChannelIds: new Set(['c1']) }), []],
  ])('%s', (_name, before, context, kinds) => {
    expect(effectKinds(run('mention', before, event, context).effects)).toEqual(kinds);
  });
  it('leads into the thread at the comment', () => {
    const notify = run('mention', state(null), event).effects[0];
    if (notify?.kind !== 'notify') throw new Error('not a notification');
    expect(notify.request).toMatchObject({ url: '/?channel=c1&discussion=p1&message=k2', tag: 'mention:c1', data: { parentMessageId: 'p1', messageId: 'k2' } });
  });
});
