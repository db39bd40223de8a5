// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import i18next from 'i18next';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { fittedSize } from './optionImage';
import { PollComposer } from './PollComposer';
import { parsePoll } from './poll';
import { TaskComposer } from './TaskComposer';
import { parseTaskList, serializeTaskList } from './taskList';

beforeEach(() => i18next.changeLanguage('en'));
afterEach(unmountRendered);

function type(input: HTMLInputElement | HTMLTextAreaElement, text: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value')!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const button = (c: HTMLElement, text: string) => [...c.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!;
const alertText = (c: HTMLElement) => c.querySelector('[role="alert"]')?.textContent ?? '';
const user = (id: string, username: string): User => ({ id, username, nickname: '', status: 'online', avatarColor: '#123', role: 'user' });

describe('PollComposer', () => {
  it('checks the question and the options, clears the error on the next edit, and sends only filled options', () => {
    const onCreate = vi.fn();
    const { container } = renderInto(<PollComposer busy={false} onClose={() => undefined} onCreate={onCreate} />);
    const inputs = () => [...container.querySelectorAll<HTMLInputElement>('input:not([type])')];
    expect(document.activeElement).toBe(inputs()[0]);
    expect(inputs()).toHaveLength(3);
    act(() => button(container, 'Create poll').click());
    expect(alertText(container)).toBe('Enter a question');
    type(inputs()[0]!, '  Where?  ');
    expect(alertText(container)).toBe('');
    expect(container.textContent).toContain('6/180');
    act(() => button(container, 'Create poll').click());
    expect(alertText(container)).toBe('Add at least one option');
    type(inputs()[2]!, ' Park ');
    act(() => button(container, 'Anonymous').click());
    act(() => button(container, 'Create poll').click());
    const poll = parsePoll(onCreate.mock.calls[0]![0])!;
    expect(poll).toMatchObject({ question: 'Where?', anonymous: true });
    expect(poll.options.map((o) => o.label)).toEqual(['Park']);
    expect(poll.options[0]!.id).not.toBe('');
  });

  it('inserts an option after the one where Enter was pressed, up to ten', () => {
    const { container } = renderInto(<PollComposer busy={false} onClose={() => undefined} onCreate={() => undefined} />);
    const options = () => [...container.querySelectorAll<HTMLInputElement>('input:not([type])')].slice(1);
    type(options()[0]!, 'first');
    act(() => options()[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(options().map((o) => o.value)).toEqual(['first', '', '']);
    expect(document.activeElement).toBe(options()[1]);
    for (let i = 0; i < 10; i++) act(() => options()[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(options()).toHaveLength(10);
    expect(button(container, '+ Option').disabled).toBe(true);
  });

  it('refuses a file that is not an image', async () => {
    const { container } = renderInto(<PollComposer busy={false} onClose={() => undefined} onCreate={() => undefined} />);
    const file = container.querySelector<HTMLInputElement>('input[type=file]')!;
    Object.defineProperty(file, 'files', { value: [new File(['x'], 'a.txt', { type: 'text/plain' })] });
    await act(async () => { file.dispatchEvent(new Event('change', { bubbles: true })); });
    expect(alertText(container)).toBe('Only an image can be added');
  });

  it.each([
    ['press and release on the backdrop', 'backdrop', 'backdrop', 1],
    ['a selection dragged from the panel out to the backdrop', 'panel', 'backdrop', 0],
    ['a press on the backdrop released over the panel', 'backdrop', 'panel', 0],
    ['press and release on the panel', 'panel', 'panel', 0],
  ])('closes only when both press and release land on the backdrop: %s', (_name, down, up, closes) => {
    const onClose = vi.fn();
    const { container } = renderInto(<PollComposer busy={false} onClose={onClose} onCreate={() => undefined} />);
    const target = (where: string) => container.querySelector(where === 'panel' ? '[role="dialog"]' : '[data-testid="composer-backdrop"]')!;
    act(() => target(down).dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    act(() => target(up).dispatchEvent(new PointerEvent('pointerup', { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it.each([[4000, 1000, 520, 130], [300, 200, 300, 200], [100, 900, 33, 300], [10000, 1, 520, 1]])('fits %ix%i into %ix%i', (w, h, fw, fh) => expect(fittedSize(w, h)).toEqual({ width: fw, height: fh }));
});

describe('TaskComposer', () => {
  const users = [user('u2', 'zed'), user('u1', 'amy')];

  it('builds a new list from the filled items, with the author as creator and a normal list priority', () => {
    const onCreate = vi.fn();
    const { container } = renderInto(<TaskComposer busy={false} users={users} currentUserId="me" onClose={() => undefined} onCreate={onCreate} />);
    const [title, ...items] = [...container.querySelectorAll<HTMLInputElement>('input:not([type])')];
    expect(items).toHaveLength(3);
    act(() => button(container, 'Create tasks').click());
    expect(alertText(container)).toBe('Name the task list');
    type(title!, 'Launch');
    act(() => button(container, 'Create tasks').click());
    expect(alertText(container)).toBe('Add at least one task');
    type(items[1]!, ' Book room ');
    const select = container.querySelectorAll('select')[1]!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Unassigned', 'amy', 'zed']);
    act(() => {
      select.value = 'u2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    act(() => button(container, 'Create tasks').click());
    const task = parseTaskList(onCreate.mock.calls[0]![0])!;
    expect(task).toMatchObject({ title: 'Launch', priority: 'normal', creatorId: 'me', access: 'creator', showProgress: true });
    expect(task.items).toMatchObject([{ text: 'Book room', assigneeId: 'u2', priority: 'normal', done: false }]);
  });

  it('keeps the author as creator when someone else edits the list', () => {
    const onCreate = vi.fn();
    const initial = parseTaskList(serializeTaskList({ title: 'Shared', items: [{ id: 'i1', text: 'one', done: false, priority: 'high' }], priority: 'normal', variant: 'compact', accent: 'rose', showProgress: false, access: 'everyone' }))!;
    const { container } = renderInto(<TaskComposer busy={false} users={users} currentUserId="editor" authorId="author" initialTask={initial} onClose={() => undefined} onCreate={onCreate} />);
    expect(container.textContent).toContain('Edit task list');
    act(() => button(container, 'Save').click());
    const task = parseTaskList(onCreate.mock.calls[0]![0])!;
    expect(task).toMatchObject({ creatorId: 'author', variant: 'compact', accent: 'rose', showProgress: false, access: 'everyone' });
    expect(task.items).toEqual([{ id: 'i1', text: 'one', done: false, priority: 'high' }]);
  });
});
