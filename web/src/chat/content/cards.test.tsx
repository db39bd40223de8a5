// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import i18next from 'i18next';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { PollCard, type PollCardProps } from './PollCard';
import { parsePoll, serializePoll, type PollResults } from './poll';
import { TaskCard } from './TaskCard';
import { parseTaskList, serializeTaskList, type TaskListFields } from './taskList';

afterEach(unmountRendered);
const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
const user = (id: string, username: string): User => ({ id, username, nickname: '', status: 'online', avatarColor: '#123456', role: 'user' });
const users = [user('me', 'me'), user('bob', 'bob')];

describe('PollCard', () => {
  const poll = parsePoll(serializePoll({ question: 'Lunch?', anonymous: false, options: [{ id: 'a', label: 'Soup' }, { id: 'b', label: '', image: 'data:image/png;base64,AA' }, { id: 'c', label: 'Out', image: 'https://tracker.example/p.png' }] }))!;
  const render = async (props: Partial<PollCardProps>) => {
    const view = renderInto(<PollCard poll={poll} channelId="c1" messageId="m1" currentUserId="me" users={users} loadResults={async () => ({ counts: {} })} vote={async () => ({ counts: {} })} {...props} />);
    await settle();
    return view;
  };
  const choices = (c: HTMLElement) => [...c.querySelectorAll<HTMLButtonElement>('button[aria-pressed]')];
  const widths = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('[style]')].map((e) => e.style.width);

  it('draws empty bars without votes, and refuses an outside picture while keeping its own', async () => {
    await i18next.changeLanguage('en');
    const { container } = await render({});
    expect(widths(container)).toEqual(['0%', '0%', '0%']);
    expect(container.textContent).toContain('Public poll · 0 votes');
    expect(container.textContent).toContain('Image option');
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['data:image/png;base64,AA']);
  });

  it('votes, withdraws by choosing the same option again, and locks the options while a vote runs', async () => {
    await i18next.changeLanguage('en');
    const sent: string[] = [];
    let answer!: (r: PollResults) => void;
    const vote = vi.fn((_ref, optionId: string) => {
      sent.push(optionId);
      return new Promise<PollResults>((r) => { answer = r; });
    });
    const { container } = await render({ vote, loadResults: async () => ({ counts: { a: 1, b: 2 }, voters: { a: ['bob'], b: ['x', 'y'] } }) });
    expect(container.textContent).toContain('1 · 33.3%');
    act(() => choices(container)[0]!.click());
    expect(choices(container).every((b) => b.disabled)).toBe(true);
    await act(async () => answer({ counts: { a: 2, b: 2 }, myOptionId: 'a' }));
    expect(choices(container)[0]!.getAttribute('aria-pressed')).toBe('true');
    expect(container.textContent).toContain('2 · 50%');
    act(() => choices(container)[0]!.click());
    await act(async () => answer({ counts: { a: 1, b: 2 } }));
    expect(sent).toEqual(['a', '']);
    expect(choices(container)[0]!.getAttribute('aria-pressed')).toBe('false');
  });

  it('takes live votes for its message and reads the member\'s choice from the voters', async () => {
    const view = await render({});
    view.render(<PollCard poll={poll} channelId="c1" messageId="m1" currentUserId="me" users={users} loadResults={async () => ({ counts: {} })} liveVotes={{ messageId: 'm1', counts: { c: 3 }, voters: { c: ['me', 'bob', 'z'] } }} />);
    expect(choices(view.container)[2]!.getAttribute('aria-pressed')).toBe('true');
    expect(widths(view.container)[2]).toBe('100%');
    expect(choices(view.container)[2]!.title).toBe('me, bob, z');
    view.render(<PollCard poll={poll} channelId="c1" messageId="m1" currentUserId="me" users={users} loadResults={async () => ({ counts: {} })} liveVotes={{ messageId: 'other', counts: { a: 9 } }} />);
    expect(widths(view.container)[0]).toBe('0%');
  });

  it('keeps zero counts when the results cannot be read', async () => {
    const { container } = await render({ loadResults: async () => { throw new Error('Could not fetch poll results'); } });
    expect(widths(container)).toEqual(['0%', '0%', '0%']);
  });

  it.each([[1, 'голос'], [22, 'голоса'], [11, 'голосов']])('writes %i with its Russian vote word', async (n, word) => {
    await i18next.changeLanguage('ru');
    const { container } = await render({ loadResults: async () => ({ counts: { a: n } }) });
    expect(container.querySelector('[class*="meta"]')!.textContent).toMatch(new RegExp(`${n} ${word}$`, 'u'));
  });
});

describe('TaskCard', () => {
  const fields = (over: Partial<TaskListFields>): TaskListFields => ({ title: 'Launch', items: [{ id: '1', text: 'mine', done: false, assigneeId: 'me', priority: 'normal' }, { id: '2', text: 'theirs', done: false, assigneeId: 'bob', priority: 'high' }], priority: 'normal', variant: 'checklist', accent: 'violet', showProgress: true, access: 'assignees', ...over });
  const toggles = (c: HTMLElement) => [...c.querySelectorAll<HTMLButtonElement>('button[aria-pressed]')];

  it('lets an assignee tick only their own item, as an edit that expects the current editedAt', async () => {
    await i18next.changeLanguage('en');
    const onEdit = vi.fn();
    const task = parseTaskList(serializeTaskList(fields({})))!;
    const { container } = renderInto(<TaskCard task={task} authorId="author" currentUserId="me" users={users} editedAt="E1" onEdit={onEdit} />);
    const [mine, theirs] = toggles(container);
    expect([mine!.disabled, theirs!.disabled]).toEqual([false, true]);
    expect(theirs!.title).toBe('Only the list author can check tasks');
    act(() => mine!.click());
    expect(onEdit).toHaveBeenCalledTimes(1);
    const [content, expected] = onEdit.mock.calls[0]!;
    expect(expected).toBe('E1');
    expect(parseTaskList(content)!.items.map((i) => i.done)).toEqual([true, false]);
  });

  it('gives nothing to a member the content names as its creator', () => {
    const task = parseTaskList(serializeTaskList(fields({ access: 'creator', creatorId: 'me' })))!;
    const { container } = renderInto(<TaskCard task={task} authorId="author" currentUserId="me" users={users} onEdit={() => undefined} />);
    expect(toggles(container).every((b) => b.disabled)).toBe(true);
  });

  it('celebrates a list completed on screen, not one that arrived complete', () => {
    const done = parseTaskList(serializeTaskList(fields({ items: fields({}).items.map((i) => ({ ...i, done: true })) })))!;
    const open = parseTaskList(serializeTaskList(fields({})))!;
    const first = renderInto(<TaskCard task={done} authorId="me" currentUserId="me" users={users} />);
    expect(first.container.querySelector('[data-testid="confetti"]')).toBeNull();
    const second = renderInto(<TaskCard task={open} authorId="me" currentUserId="me" users={users} />);
    second.render(<TaskCard task={done} authorId="me" currentUserId="me" users={users} />);
    expect(second.container.querySelectorAll('[data-testid="confetti"] > i')).toHaveLength(34);
  });

  it('puts the next step first in the focus variant', async () => {
    await i18next.changeLanguage('en');
    const task = parseTaskList(serializeTaskList(fields({ variant: 'focus' })))!;
    const { container } = renderInto(<TaskCard task={task} authorId="me" currentUserId="me" users={users} />);
    expect(container.textContent).toContain('Next step');
    expect(toggles(container)[0]!.textContent).toContain('theirs');
  });
});
