// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import i18next from 'i18next';
import type { Message } from '../../core/records/message';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { parsePoll } from '../content/poll';
import { Composer, type ComposerProps } from './Composer';

afterEach(unmountRendered);

const reply = { id: 'm1', authorId: 'bob', authorUsername: 'bob', content: 'earlier', timestamp: '2025-01-01T00:00:00Z', reactions: [] } as Message;

function render(view: Rendered, onSendMessage: ComposerProps['onSendMessage']) {
  let replying: Message | null = reply;
  const props = (): ComposerProps => ({
    channelId: 'c1', channelName: 'general', canSendMessages: true, currentUserId: 'me', users: [],
    replyingTo: replying, replyAuthor: 'bob',
    setReplyingTo: (m) => {
      replying = m;
      view.render(<Composer {...props()} />);
    },
    onSendMessage,
  });
  view.render(<Composer {...props()} />);
  return { replying: () => replying };
}

const press = (el: Element | null | undefined) => act(() => (el as HTMLElement).click());
const fill = (input: HTMLInputElement, value: string) => act(() => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
});

async function writePoll(container: HTMLElement) {
  await press(container.querySelector('[aria-haspopup="menu"]'));
  await press(container.querySelector('[data-attach="poll"]'));
  const dialog = container.querySelector('[role="dialog"]')!;
  const inputs = [...dialog.querySelectorAll<HTMLInputElement>('input[type="text"], input:not([type])')];
  await fill(inputs[0]!, 'Lunch?');
  await fill(inputs[1]!, 'Soup');
  await press([...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Create poll'));
}

describe('the attach menu', () => {
  it('sends a poll as a message answering the reply, then clears the reply and closes', async () => {
    await i18next.changeLanguage('en');
    const view = renderInto();
    const send = vi.fn(() => true);
    const state = render(view, send);
    await writePoll(view.container);
    expect(send).toHaveBeenCalledTimes(1);
    const [content, files, replyTo] = send.mock.calls[0] as unknown as [string, unknown, string];
    expect(parsePoll(content)?.question).toBe('Lunch?');
    expect([files, replyTo]).toEqual([undefined, 'm1']);
    expect(state.replying()).toBeNull();
    expect(view.container.querySelector('[role="dialog"]')).toBeNull();
  });

  it('keeps the dialog and the reply when the send is refused', async () => {
    await i18next.changeLanguage('en');
    const view = renderInto();
    const state = render(view, () => false);
    await writePoll(view.container);
    expect(view.container.querySelector('[role="dialog"]')).not.toBeNull();
    expect(state.replying()).toBe(reply);
  });

  it('closes on Escape and on a press outside it', async () => {
    await i18next.changeLanguage('en');
    const view = renderInto();
    render(view, () => true);
    const toggle = view.container.querySelector('[aria-haspopup="menu"]')!;
    await press(toggle);
    expect(view.container.querySelector('[role="menu"]')).not.toBeNull();
    await act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(view.container.querySelector('[role="menu"]')).toBeNull();
    await press(toggle);
    await act(() => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(view.container.querySelector('[role="menu"]')).toBeNull();
  });
});
