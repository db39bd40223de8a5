// @vitest-environment happy-dom
// The island away from a call follows its channel's chat: its mascot records while I record a
// voice message there, types while I type, and shows a notice for a new message from someone
// else, never for my own.
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { chooseLanguage } from '../../i18n';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { IDLE_VOICE } from '../voice/VoiceContext';
import { VoiceIsland, type IslandChatActivity } from './VoiceIsland';

const me: User = { id: 'me', username: 'ann', nickname: 'Ann', status: 'online', avatarColor: '#888', role: 'member' };
let view: Rendered;

beforeEach(() => {
  chooseLanguage('en');
  vi.useFakeTimers();
  view = renderInto();
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

function show(chatActivity: IslandChatActivity): string | undefined {
  act(() => view.render(
    <VoiceIsland
      channel={{ id: 'v1', name: 'Lounge' }} currentUser={me} users={[me]} engine={IDLE_VOICE}
      occupants={[{ userId: 'bob', username: 'bob' }]} mayModerate={false} skipPing
      onJoin={() => undefined} onLeave={() => undefined} onFocusStream={() => undefined} onProfile={() => undefined}
      chatActivity={chatActivity}
    />,
  ));
  return view.container.querySelector<HTMLElement>('[data-region="voice-island"]')?.dataset.signal;
}

const quiet: IslandChatActivity = { typing: false, recording: false, latestMessageId: 'm1', latestAuthorId: 'bob' };

it.each([
  ['nothing happens in the chat', quiet, 'idle'],
  ['I type', { ...quiet, typing: true }, 'typing'],
  ['I record, which goes before typing', { ...quiet, typing: true, recording: true }, 'recording'],
])('%s: the mascot is %s', (_name, activity, signal) => {
  expect(show(activity)).toBe(signal);
});

it('a new message from someone else is a notice for a moment; my own is not', () => {
  expect(show(quiet)).toBe('idle');
  expect(show({ ...quiet, latestMessageId: 'm2', latestAuthorId: 'bob' })).toBe('connected');
  act(() => vi.advanceTimersByTime(1700));
  expect(show({ ...quiet, latestMessageId: 'm2', latestAuthorId: 'bob' })).toBe('idle');
  expect(show({ ...quiet, latestMessageId: 'm3', latestAuthorId: 'me' })).toBe('idle');
});

it('a chat still for 45 s puts the mascot to sleep, and my typing wakes it', () => {
  expect(show(quiet)).toBe('idle');
  act(() => vi.advanceTimersByTime(50_000));
  expect(show(quiet)).toBe('sleepy');
  expect(show({ ...quiet, typing: true })).toBe('typing');
});
