// The store and the channel messages' controller are made together: the controller writes into
// that store and decides on the inputs of the moment it acts, not those it was made with.

import { describe, expect, it } from 'vitest';
import type { ChatCommands } from '../../chat/channelMessages';
import type { Message } from '../../core/records/message';
import { ME } from '../../core/testing/events';
import { createShellSpace, type SpaceInputs } from './space';

const message: Message = { id: 'm1', channelId: 'c1', authorId: 'bob', authorUsername: 'bob', content: 'hi', timestamp: '2026-01-01T00:00:00Z', reactions: [] };

function socket(sent: string[], name: string): ChatCommands {
  return {
    sendReactionAdd: (_c, id, emoji) => (sent.push(`${name}:${id}:${emoji}`), true),
    sendReactionRemove: () => true,
    sendMessageEdit: () => true,
    sendMessageDelete: () => true,
    sendTyping: (channelId) => (sent.push(`${name}:typing:${channelId}`), true),
    onEvent: () => () => undefined,
  };
}

describe('shell space', () => {
  it('its controller writes into its store and follows the latest socket and open channel', async () => {
    const sent: string[] = [];
    let inputs: SpaceInputs = { socket: socket(sent, 'first'), currentUser: ME, openChannelId: 'c1', showToast: () => undefined, t: (key) => key };
    const page = { messages: [message], hasMore: false, nextBeforeId: null, isPreview: false };
    const { store, channelMessages } = createShellSpace(ME, () => inputs, {
      calls: { page: () => Promise.resolve(page), post: () => new Promise(() => undefined), markRead: () => Promise.resolve() },
    });
    await channelMessages.loadChannelHistory('c1');
    expect(store.get().channelMessages.c1?.map((m) => m.id)).toEqual(['m1']);

    inputs = { ...inputs, socket: socket(sent, 'second'), openChannelId: 'c2' };
    channelMessages.handleChannelReact('c1', 'm1', '👍');
    channelMessages.handleTyping();
    expect(sent).toEqual(['second:m1:👍', 'second:typing:c2']);
    expect(store.get().channelMessages.c1?.[0]?.reactions).toEqual([{ emoji: '👍', count: 1, userIds: ['me'] }]);
  });
});
