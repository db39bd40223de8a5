// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { Store, type MessageRow } from '../store';
import { editMessage, postMessage } from './conversations';
import { pollResults, votePoll } from './polls';
import { mayChangeTaskList } from './structured';

const list = (access: string, items: Array<{ id: string; done?: boolean; assigneeId?: string; text?: string }>, title = 'Plan') =>
  JSON.stringify({ type: 'vostrel.tasks', version: 1, title, items: items.map((i) => ({ text: 'x', done: false, priority: 'normal', ...i })), access });

describe('who may change a task list they did not write', () => {
  const two = [{ id: 'a', assigneeId: 'bob' }, { id: 'b', assigneeId: 'cy' }];
  it.each([
    ['anyone, on a list for everyone', list('everyone', two), list('everyone', two, 'Renamed'), true],
    ['nobody but the author, on a creator list', list('creator', two), list('creator', [{ ...two[0]!, done: true }, two[1]!]), false],
    ['an assignee ticking their own item', list('assignees', two), list('assignees', [{ ...two[0]!, done: true }, two[1]!]), true],
    ['an assignee ticking another\'s item', list('assignees', two), list('assignees', [two[0]!, { ...two[1]!, done: true }]), false],
    ['an assignee editing the list', list('assignees', two), list('assignees', two, 'Renamed'), true],
    ['plain text in place of a list', list('everyone', two), 'hijacked', false],
  ])('%s', (_name, before, after, allowed) => expect(mayChangeTaskList(before, after, 'bob')).toBe(allowed));
});

describe('task list edits and poll votes on the store', () => {
  const setup = (content: string) => {
    const store = new Store();
    const row: MessageRow = { id: 'm1', channelId: 'c1', authorId: 'ann', authorUsername: 'ann', content, timestamp: new Date().toISOString(), reactions: [] };
    postMessage(store, row);
    return { store, row };
  };

  it('keeps the author when another member ticks the list', () => {
    const { store, row } = setup(list('everyone', [{ id: 'a' }]));
    const edited = editMessage(store, 'bob', 'c1', 'm1', list('everyone', [{ id: 'a', done: true }]), 'none');
    expect('refused' in edited).toBe(false);
    expect(row.authorId).toBe('ann');
    expect(row.content).toContain('"done":true');
  });

  it('counts one vote per member, withdraws with the empty option, and names voters only in open polls', () => {
    const poll = (anonymous: boolean) => JSON.stringify({ type: 'vostrel.poll', version: 1, question: 'Q', anonymous, options: [{ id: 'x', label: 'X' }, { id: 'y', label: 'Y' }] });
    const open = setup(poll(false)).store;
    votePoll(open, 'ann', 'c1', 'm1', 'x');
    votePoll(open, 'bob', 'c1', 'm1', 'x');
    expect(votePoll(open, 'bob', 'c1', 'm1', 'y')).toEqual({ counts: { x: 1, y: 1 }, voters: { x: ['ann'], y: ['bob'] }, myOptionId: 'y' });
    expect(votePoll(open, 'bob', 'c1', 'm1', '')).toEqual({ counts: { x: 1 }, voters: { x: ['ann'] } });
    expect(votePoll(open, 'bob', 'c1', 'm1', 'zz')).toMatchObject({ refused: true, status: 400 });
    const secret = setup(poll(true)).store;
    votePoll(secret, 'ann', 'c1', 'm1', 'y');
    expect(pollResults(secret, 'c1', 'm1')).toEqual({ counts: { y: 1 } });
  });
});
