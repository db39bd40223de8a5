// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import type { Message } from '../../core/records/message';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { Composer, type ComposerProps } from './Composer';

let container: HTMLElement;
let view: Rendered;

beforeEach(() => {
  view = renderInto();
  container = view.container;
});
afterEach(unmountRendered);

const reply = { id: 'm1', authorId: 'bob', authorUsername: 'bob', content: 'earlier', timestamp: '2025-01-01T00:00:00Z', reactions: [] } as Message;

function render(overrides: Partial<ComposerProps>) {
  let replying: Message | null = reply;
  const props = (): ComposerProps => ({
    channelId: 'c1', channelName: 'general', canSendMessages: true, currentUserId: 'me', users: [],
    replyingTo: replying, replyAuthor: 'bob',
    setReplyingTo: (m) => {
      replying = m;
      view.render(<Composer {...props()} />);
    },
    onSendMessage: () => true,
    ...overrides,
  });
  view.render(<Composer {...props()} />);
  return { replying: () => replying };
}

const area = () => container.querySelector('textarea')!;
function type(text: string) {
  act(() => {
    area().value = text;
    area().dispatchEvent(new Event('input', { bubbles: true }));
  });
}
function chooseFiles(files: File[]) {
  const input = container.querySelector<HTMLInputElement>('input[type=file]')!;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  act(() => input.dispatchEvent(new Event('change', { bubbles: true })));
}
const press = (key: string, shiftKey = false) => act(() => area().dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true })));
const enter = (shiftKey = false) => press('Enter', shiftKey);
const users = [
  { id: 'me', username: 'me', nickname: '' },
  { id: 'u1', username: 'Denis', nickname: 'den_k' },
  { id: 'u2', username: 'Adele', nickname: '' },
] as ComposerProps['users'];

describe('Composer', () => {
  it.each([
    ['refuses', () => false],
    ['throws', () => {
      throw new Error('no channel');
    }],
  ])('when the send %s, the text, the reply and the files stay', (_name, answer) => {
    const onSendMessage = vi.fn(answer);
    const state = render({ onSendMessage });
    type('  keep me  ');
    chooseFiles([new File(['x'], 'a.txt', { type: 'text/plain' })]);
    enter();
    expect(onSendMessage).toHaveBeenCalledWith('keep me', expect.any(File), 'm1', 'compressed');
    expect(area().value).toBe('  keep me  ');
    expect(state.replying()).toBe(reply);
    expect(container.querySelector('[data-region="composer-files"]')?.getAttribute('data-count')).toBe('1');
  });

  it('a started send clears the text, the reply and the files; Shift+Enter does not send', () => {
    const onSendMessage = vi.fn(() => true);
    const state = render({ onSendMessage });
    type('first line');
    enter(true);
    expect(onSendMessage).not.toHaveBeenCalled();
    chooseFiles([new File(['1'], 'a.txt'), new File(['2'], 'b.txt'), new File(['3'], 'c.txt')]);
    enter();
    expect(onSendMessage).toHaveBeenCalledWith('first line', [expect.any(File), expect.any(File), expect.any(File)], 'm1', 'compressed');
    expect(area().value).toBe('');
    expect(state.replying()).toBeNull();
    expect(container.querySelector('[data-region="composer-files"]')).toBeNull();
  });

  it('sends nothing without text or files, or without the right to send', () => {
    const onSendMessage = vi.fn(() => true);
    render({ onSendMessage });
    type('   ');
    enter();
    render({ onSendMessage, canSendMessages: false });
    type('hello');
    enter();
    expect(onSendMessage).not.toHaveBeenCalled();
  });

  it.each(['Tab', 'Enter'])('%s picks the first mention suggestion instead of sending the half-typed name', (key) => {
    const onSendMessage = vi.fn(() => true);
    render({ onSendMessage, users, replyingTo: null });
    type('hi @de');
    expect(Array.from(container.querySelectorAll('[data-region="mention-suggestions"] [role=option]')).map((o) => o.getAttribute('aria-selected'))).toEqual(['true', 'false']);
    press(key);
    expect(onSendMessage).not.toHaveBeenCalled();
    expect(area().value).toBe('hi @den_k ');
    expect(container.querySelector('[data-region="mention-suggestions"]')).toBeNull();
    enter();
    expect(onSendMessage).toHaveBeenCalledWith('hi @den_k', undefined, null, 'compressed');
  });

  it('files chosen together go as one set, and a new choice replaces the selection', () => {
    const onSendMessage = vi.fn(() => true);
    render({ onSendMessage, replyingTo: null });
    const a = new File(['1'], 'a.png', { type: 'image/png', lastModified: 1 });
    const b = new File(['22'], 'b.pdf', { type: 'application/pdf', lastModified: 2 });
    const c = new File(['333'], 'c.txt', { type: 'text/plain', lastModified: 3 });
    chooseFiles([c]);
    chooseFiles([a, b]);
    expect(container.querySelector('[data-region="composer-files"]')?.getAttribute('data-count')).toBe('2');
    enter();
    expect(onSendMessage).toHaveBeenCalledWith('', [a, b], null, 'compressed');
  });
});
