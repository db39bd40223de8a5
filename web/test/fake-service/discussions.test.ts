// The fake service's rules of discussions, which the browser specs rely on: comments stay out of
// the channel's pages, the parent counts the ones not deleted, and a deleted parent takes none.

import { expect, it } from 'vitest';
import { deleteMessage, findMessage, historyPage, postMessage } from './domain/conversations';
import { addComment, discussionPage, discussionParent, recountComments } from './domain/discussions';
import { Store, type MessageRow } from './store';

function space() {
  const store = new Store();
  const ids = store.seed({ users: [{ email: 'a@test', password: 'pw' }, { email: 'b@test', password: 'pw' }], servers: [{ name: 'Club', ownerEmail: 'a@test', memberEmails: ['b@test'], channels: [{ name: 'general' }] }] });
  const channelId = [...store.channels.values()].find((c) => c.name === 'general')!.id;
  const a = { id: ids.users['a@test']!, username: 'a' };
  const b = { id: ids.users['b@test']!, username: 'b' };
  const parent: MessageRow = { id: 'p1', channelId, authorId: a.id, authorUsername: 'a', content: 'source', timestamp: new Date().toISOString(), reactions: [] };
  postMessage(store, parent);
  return { store, channelId, a, b, parent };
}

it('keeps comments beside the channel\'s history and counts those not deleted on the parent', () => {
  const { store, channelId, a, b, parent } = space();
  const first = addComment(store, b, parent, { content: 'one' });
  const second = addComment(store, a, parent, { content: 'two' });
  if ('refused' in first || 'refused' in second) throw new Error('refused');
  expect([first.commentCount, second.commentCount]).toEqual([1, 2]);
  const page = historyPage(store, channelId, { limit: 50, before: null, after: null, around: null });
  expect('refused' in page ? [] : page.page.map((m) => m.id)).toEqual(['p1']);
  // A comment is the channel's for its commands: found by the channel, deleted by its author.
  expect(findMessage(store, channelId, first.row.id)?.discussionParentId).toBe('p1');
  expect('refused' in deleteMessage(store, b.id, channelId, first.row.id)).toBe(false);
  expect(recountComments(store, channelId, 'p1')).toBe(1);
  expect(parent.discussionCommentCount).toBe(1);
  const thread = discussionPage(store, 'p1', { before: null, limit: 0 });
  expect('refused' in thread ? [] : thread.page.map((m) => m.content)).toEqual(['', 'two']);
});

it('takes no comment under a deleted parent, an empty one, or a message it does not know', () => {
  const { store, channelId, a, parent } = space();
  expect(addComment(store, a, parent, { content: '  ' })).toEqual({ refused: true, status: 400, error: 'message is empty' });
  expect(discussionParent(store, channelId, 'nope')).toEqual({ refused: true, status: 404, error: 'message not found' });
  deleteMessage(store, a.id, channelId, 'p1');
  expect(addComment(store, a, parent, { content: 'late' })).toEqual({ refused: true, status: 404, error: 'message not found' });
});
