// @vitest-environment happy-dom
import { act, useMemo, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import i18next from 'i18next';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { serializePoll } from './content/poll';
import { parseTaskList, serializeTaskList, withItemDone, type TaskAccess } from './content/taskList';
import { MessageRow, rowLabels, type MessageRowCallbacks } from './MessageRow';
import { rowVisibility } from './Timeline';

afterEach(unmountRendered);

const user = (id: string): User => ({ id, username: id, nickname: '', status: 'online', avatarColor: '#123456', role: 'user' });
const usersById = new Map([['me', user('me')], ['bob', user('bob')]]);
const message = (fields: Partial<Message>): Message => ({ id: 'm1', channelId: 'c1', authorId: 'me', authorUsername: 'me', content: 'hello', timestamp: '2026-05-01T10:00:00Z', reactions: [], status: 'sent', ...fields });
const poll = serializePoll({ question: 'Lunch?', anonymous: true, options: [{ id: 'a', label: 'Soup' }] });
const tasks = (access: TaskAccess) => serializeTaskList({
  title: 'Launch', items: [{ id: 't1', text: 'Book room', done: false, priority: 'normal' }, { id: 't2', text: 'Invite', done: false, priority: 'normal', assigneeId: 'me' }],
  priority: 'normal', variant: 'checklist', accent: 'violet', showProgress: true, access,
});

function callbacks(): MessageRowCallbacks & { [K in keyof MessageRowCallbacks]-?: ReturnType<typeof vi.fn> } {
  return {
    onReact: vi.fn(), onUnreact: vi.fn(), onEditMessage: vi.fn(() => true), onDeleteMessage: vi.fn(), onRetryMessage: vi.fn(),
    onJumpToMessage: vi.fn(), setReplyingTo: vi.fn(), onEditTaskList: vi.fn(), onTogglePin: vi.fn(),
  } as never;
}

/** The row with the edit state a timeline holds for it. */
function EditingRow({ msg, cb }: { msg: Message; cb: MessageRowCallbacks }) {
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editDraft, setEditDraft] = useState('');
  const all = useMemo(() => ({ ...cb, setEditingId, setEditDraft }), [cb]);
  return (
    <MessageRow message={msg} labels={rowLabels(i18next.t)} replyTarget={undefined} grouped={false} showDate={false} dateLocale="en-US" currentUserId="me"
      author={usersById.get(msg.authorId)} usersById={usersById} canDeleteMessages={false} isHighlighted={false} mentionsMe={false} firstUnread={false}
      isEditing={editingId === msg.id} editDraft={editDraft} callbacks={all} />
  );
}

async function renderRow(msg: Message, cb = callbacks()) {
  await i18next.changeLanguage('en');
  const view = renderInto(<EditingRow msg={msg} cb={cb} />);
  // The actions are made the first time the row is hovered.
  await act(async () => view.container.firstElementChild!.dispatchEvent(new Event('pointerover', { bubbles: true })));
  await act(async () => view.container.querySelector<HTMLElement>('[data-message-id]')!.focus?.());
  await act(async () => view.container.querySelector('[data-message-id]')!.dispatchEvent(new FocusEvent('focusin', { bubbles: true })));
  return view;
}

const actionNames = (c: HTMLElement) => [...c.querySelectorAll('[role="toolbar"] button')].map((b) => b.textContent);

describe('a row shows what its message carries', () => {
  it('draws a poll in place of its JSON, with no Copy, Pin or Edit', async () => {
    const { container } = await renderRow(message({ content: poll }));
    expect(container.textContent).toContain('Lunch?');
    expect(container.textContent).not.toContain('vostrel.poll');
    expect(actionNames(container)).not.toContain('Copy');
    expect(actionNames(container)).not.toContain('Pin');
    expect(actionNames(container)).not.toContain('Edit');
    // A task list may be pinned; plain words too.
    unmountRendered();
    expect(actionNames((await renderRow(message({ content: tasks('creator') }))).container)).toContain('Pin');
  });

  it.each([
    ['the author', 'me', 'creator', true],
    ['a member the list lets edit', 'bob', 'everyone', true],
    ['an assignee of an assignee list', 'bob', 'assignees', true],
    ['another member of a creator-only list', 'bob', 'creator', false],
  ] as const)('offers Edit of a task list to %s: %s', async (_who, authorId, access, offered) => {
    const cb = callbacks();
    const msg = message({ authorId, content: tasks(access) });
    const { container } = await renderRow(msg, cb);
    expect(container.textContent).toContain('Launch');
    const edit = [...container.querySelectorAll<HTMLButtonElement>('[role="toolbar"] button')].find((b) => b.textContent === 'Edit');
    expect(!!edit).toBe(offered);
    if (!edit) return;
    await act(async () => edit.click());
    expect(cb.onEditTaskList).toHaveBeenCalledWith(msg, parseTaskList(msg.content));
    expect(container.querySelector('textarea')).toBeNull();
  });

  it('ticks a task item as an edit of the message with the edit time it saw', async () => {
    const cb = callbacks();
    const msg = message({ authorId: 'bob', content: tasks('assignees'), editedAt: '2026-05-01T11:00:00Z' });
    const { container } = await renderRow(msg, cb);
    const items = [...container.querySelectorAll<HTMLButtonElement>('button[aria-pressed]')];
    expect(items.map((b) => b.disabled)).toEqual([true, false]);
    await act(async () => items[1]!.click());
    expect(cb.onEditMessage).toHaveBeenCalledWith('m1', withItemDone(parseTaskList(msg.content)!, 't2', true), '2026-05-01T11:00:00Z');
  });

  it('shows the files under the words, and plain own text keeps its inline editor', async () => {
    const { container } = await renderRow(message({ content: 'see file', attachmentUrl: '/api/uploads/attachments/r.pdf', attachmentName: 'report.pdf', attachmentType: 'application/pdf', attachmentSize: 2048 }));
    expect(container.textContent).toContain('see file');
    expect(container.textContent).toContain('2.0 KB');
    const edit = [...container.querySelectorAll<HTMLButtonElement>('[role="toolbar"] button')].find((b) => b.textContent === 'Edit')!;
    await act(async () => edit.click());
    expect(container.querySelector('textarea')).not.toBeNull();
  });
});

describe('rowVisibility', () => {
  // A view of 500 px at offset 1000, loading 100 px around it and warming 400 px around it.
  it.each([
    [1200, 1300, 'near'],
    [1550, 1700, 'near'],
    [1700, 1800, 'warm'],
    [400, 600, 'warm'],
    [2000, 2100, 'none'],
    [0, 500, 'none'],
  ])('a row from %i to %i is %s', (start, end, expected) => {
    const v = rowVisibility(start, end, 1000, 500, 100, 400);
    expect(v.near ? 'near' : v.warm ? 'warm' : 'none').toBe(expected);
  });

  it('hands the same object for the same state, so memoised rows stay put', () => {
    expect(rowVisibility(0, 10, 0, 100, 10, 20)).toBe(rowVisibility(50, 60, 0, 100, 10, 20));
  });
});

describe('poll results kept per channel and message', () => {
  it('reads once, keeps the answer of a vote, and asks again after a failed read', async () => {
    const { loadPollResults, voteAndKeep } = await import('./MessageContent');
    const ref = { channelId: 'kept', messageId: `p${Math.random()}` };
    const read = vi.fn(async () => ({ counts: { a: 1 } }));
    expect(await loadPollResults(ref, read)).toEqual({ counts: { a: 1 } });
    expect(await loadPollResults(ref, read)).toEqual({ counts: { a: 1 } });
    expect(read).toHaveBeenCalledTimes(1);
    await voteAndKeep(ref, 'b', async () => ({ counts: { a: 1, b: 1 }, myOptionId: 'b' }));
    expect(await loadPollResults(ref, read)).toEqual({ counts: { a: 1, b: 1 }, myOptionId: 'b' });

    const other = { channelId: 'kept', messageId: `q${Math.random()}` };
    const failing = vi.fn().mockRejectedValueOnce(new Error('down')).mockResolvedValue({ counts: {} });
    await expect(loadPollResults(other, failing)).rejects.toThrow('down');
    expect(await loadPollResults(other, failing)).toEqual({ counts: {} });
    expect(failing).toHaveBeenCalledTimes(2);
  });
});
