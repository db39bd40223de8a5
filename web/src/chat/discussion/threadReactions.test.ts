// A reaction to a comment is the channel controller's, shown at once in the open thread too, and
// taken back there when the socket refuses it or the service reports it failed.

import { expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { createChannelMessages, type ChatCommands, type MessageMapState } from '../channelMessages';

const me = { id: 'me', username: 'ann' } as User;
const comment: Message = { id: 'k1', channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: 'hi', timestamp: '2026-01-01T00:00:01Z', reactions: [], discussionParentId: 'p1' };

function setup(sent: boolean) {
  let state: MessageMapState = {
    channelMessages: { c1: [] }, channelUnreads: {},
    discussion: { channelId: 'c1', parentId: 'p1', parent: null, messages: [comment], loading: false, error: '' },
  };
  const handlers = new Map<string, (event: never) => void>();
  const socket = {
    sendReactionAdd: () => sent, sendReactionRemove: () => sent, sendMessageEdit: () => true, sendMessageDelete: () => true, sendTyping: () => true,
    onEvent: (type: string, handler: (event: never) => void) => (handlers.set(type, handler), () => handlers.delete(type)),
  } as unknown as ChatCommands;
  const toasts: string[] = [];
  const controller = createChannelMessages({
    store: { get: () => state, update: (change) => void (state = change(state)) },
    socket: () => socket, currentUser: () => me, selectedChannelId: () => null, showToast: (text) => toasts.push(text), t: (k) => k,
  });
  controller.attach(socket);
  const reactions = () => state.discussion!.messages[0]!.reactions.map((r) => `${r.emoji}${r.count}`);
  return { controller, handlers, reactions, toasts };
}

it.each([
  ['a sent reaction shows in the thread', true, ['🔥1']],
  ['a refused one is taken back at once', false, []],
])('%s', (_name, sent, expected) => {
  const r = setup(sent);
  r.controller.handleChannelReact('c1', 'k1', '🔥');
  expect(r.reactions()).toEqual(expected);
});

it('one the service reports failed is taken back in the thread, with a toast', () => {
  const r = setup(true);
  r.controller.handleChannelReact('c1', 'k1', '🔥');
  r.handlers.get('message_action_failed')!({ channelId: 'c1', messageId: 'k1', action: 'added', emoji: '🔥' } as never);
  expect(r.reactions()).toEqual([]);
  expect(r.toasts).toEqual(['appLayout.reactionFail']);
});
