import { describe, expect, it } from 'vitest';
import { canEditTaskList, canToggleTaskItem, nextTaskItem, parseTaskList, serializeTaskList, taskProgress, withItemDone, type TaskList } from './taskList';

const list = (fields: Record<string, unknown>) => JSON.stringify({ type: 'vostrel.tasks', version: 1, title: 'Plan', items: [{ id: '1', text: 'one' }], ...fields });

describe('parseTaskList', () => {
  it.each([
    ['no tag at all', 'just words'],
    ['broken JSON', '{"type":"vostrel.tasks",'],
    ['another version', list({ version: 2 })],
    ['a title that is no text', list({ title: 5 })],
    ['items that are no list', list({ items: {} })],
    ['only blank items', list({ items: [{ id: '1', text: '  ' }, { id: '2', text: '' }] })],
    ['items without a string id', list({ items: [{ id: 1, text: 'x' }, { text: 'y' }] })],
  ])('%s is not a task list', (_name, content) => expect(parseTaskList(content)).toBeNull());

  it('normalises values and applies the defaults', () => {
    const task = parseTaskList(list({ title: '  ', note: '  ', priority: 'high', variant: 'grid', accent: 'rose', access: 'admins', showProgress: 0, dueDate: '', creatorId: '',
      items: [{ id: '1', text: ' a ', done: 1, assigneeId: '' }, { id: '2', text: 'b', priority: 'urgent', assigneeId: 'u2' }, { id: '3', text: 'c', priority: 'bogus' }] }))!;
    expect(task).toEqual({ type: 'vostrel.tasks', version: 1, title: 'Tasks', priority: 'high', variant: 'checklist', accent: 'rose', access: 'creator', showProgress: true,
      items: [{ id: '1', text: 'a', done: true, priority: 'high' }, { id: '2', text: 'b', done: false, assigneeId: 'u2', priority: 'urgent' }, { id: '3', text: 'c', done: false, priority: 'normal' }] });
  });

  it('keeps the first 24 entries with an id and a text; blank ones among them still count', () => {
    const items = [{ id: 'x', text: 1 }, ...Array.from({ length: 30 }, (_, i) => ({ id: `i${i}`, text: i === 3 ? ' ' : `t${i}` }))];
    const task = parseTaskList(list({ items }))!;
    expect(task.items).toHaveLength(23);
    expect(task.items.at(-1)!.id).toBe('i23');
    expect(task.items.some((item) => item.id === 'i3')).toBe(false);
  });

  it('keeps showProgress off only when it is exactly false', () => {
    expect(parseTaskList(list({ showProgress: false }))!.showProgress).toBe(false);
  });
});

describe('serializeTaskList', () => {
  it('writes type and version first, then the fields in order; the optional ones only when set', () => {
    const text = serializeTaskList({ access: 'everyone', creatorId: 'c', showProgress: false, dueDate: '2026-03-04', accent: 'cyan', variant: 'focus', priority: 'normal',
      items: [{ priority: 'low', assigneeId: 'u', done: true, text: 't', id: '1' }], note: 'n', title: 'T' });
    expect(text).toBe('{"type":"vostrel.tasks","version":1,"title":"T","note":"n","items":[{"id":"1","text":"t","done":true,"assigneeId":"u","priority":"low"}],"priority":"normal","variant":"focus","accent":"cyan","dueDate":"2026-03-04","showProgress":false,"creatorId":"c","access":"everyone"}');
    expect(Object.keys(JSON.parse(serializeTaskList({ title: 'T', items: [], priority: 'normal', variant: 'checklist', accent: 'violet', showProgress: true, access: 'creator' })) as object))
      .toEqual(['type', 'version', 'title', 'items', 'priority', 'variant', 'accent', 'showProgress', 'access']);
  });

  it('reads back what it wrote', () => {
    const task = parseTaskList(list({ note: 'why', dueDate: '2026-01-02', creatorId: 'c', access: 'assignees', items: [{ id: '1', text: 'one', assigneeId: 'u', priority: 'high' }] }))!;
    expect(parseTaskList(serializeTaskList(task))).toEqual(task);
  });
});

describe('withItemDone', () => {
  it('changes that one item and keeps the rest, the creator included', () => {
    const task = parseTaskList(list({ creatorId: 'c', items: [{ id: '1', text: 'one' }, { id: '2', text: 'two' }] }))!;
    const next = parseTaskList(withItemDone(task, '2', true))!;
    expect(next.items.map((item) => item.done)).toEqual([false, true]);
    expect({ ...next, items: task.items }).toEqual(task);
  });
});

describe('task rights', () => {
  const task = (access: string, creatorId?: string): TaskList => parseTaskList(list({ access, creatorId, items: [{ id: '1', text: 'mine', assigneeId: 'me' }, { id: '2', text: 'theirs', assigneeId: 'bob' }] }))!;
  // [what, task, user, author, may edit, may tick item 1, may tick item 2]
  it.each([
    ['the author of a creator-only list', task('creator'), 'author', 'author', true, true, true],
    ['someone else on a creator-only list', task('creator'), 'me', 'author', false, false, false],
    ['a creatorId the author wrote does not grant rights', task('creator', 'me'), 'me', 'author', false, false, false],
    ['nor does it take them from the author', task('creator', 'me'), 'author', 'author', true, true, true],
    ['an assignee edits and ticks only their own item', task('assignees'), 'me', 'author', true, true, false],
    ['a member with no item on an assignees list', task('assignees'), 'carol', 'author', false, false, false],
    ['anyone on an everyone list', task('everyone'), 'carol', 'author', true, true, true],
    ['no user id allows nothing', task('everyone'), '', 'author', false, false, false],
    ['no author id leaves only the list rule', task('creator'), 'me', '', false, false, false],
  ])('%s', (_name, t, user, author, edit, tick1, tick2) => {
    expect(canEditTaskList(t, user, author)).toBe(edit);
    expect([canToggleTaskItem(t, '1', user, author), canToggleTaskItem(t, '2', user, author)]).toEqual([tick1, tick2]);
  });
});

describe('next item and progress', () => {
  it('picks the first open item of the highest priority', () => {
    const task = parseTaskList(list({ items: [{ id: '1', text: 'a', priority: 'high', done: true }, { id: '2', text: 'b' }, { id: '3', text: 'c', priority: 'high' }, { id: '4', text: 'd', priority: 'high' }] }))!;
    expect(nextTaskItem(task)?.id).toBe('3');
    expect(taskProgress(task)).toEqual({ done: 1, total: 4, percent: 25 });
  });
});
