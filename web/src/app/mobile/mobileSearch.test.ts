import { describe, expect, it } from 'vitest';
import type { MessageItem } from '../../social/globalSearchModel';
import { mobileSection, runSearchItem, type MobileSearchActions } from './MobileSearchSections';

describe('a phone search section', () => {
  it.each([
    [0, 0, '0'],
    [23, 23, '23'],
    [24, 24, '24'],
    [25, 24, '24+'],
  ])('of %i found shows %i rows counted %j', (found, shown, count) => {
    const section = mobileSection(Array.from({ length: found }, (_, i) => i));
    expect([section.rows.length, section.count]).toEqual([shown, count]);
  });
});

describe('opening a found message on the phone', () => {
  const message = { id: 'm1', authorId: 'kim', authorUsername: 'kim', content: 'tent', timestamp: '', reactions: [] };
  const row = { otherUserId: 'u-ann', username: 'anna', nickname: '', preview: '', unreadCount: 0 };
  const channel = { id: 'c1', name: 'general', type: 'text', serverId: 's1' } as MessageItem['channel'];

  it.each([
    ['conversation', { scope: 'dm', targetId: 'u-ann', row } as const, 'open conversation u-ann'],
    ['channel', { scope: 'channel', targetId: 'c1', channel } as const, 'open channel c1'],
  ])('in a %s clears the text, merges the message, opens its chat, then asks for the focus', (_, place, opened) => {
    const done: string[] = [];
    const act: MobileSearchActions = {
      clearQuery: () => done.push('clear'),
      mergeMessage: (item) => done.push(`merge ${item.message.id} into ${item.targetId}`),
      openConversation: (userId) => done.push(`open conversation ${userId}`),
      openChannel: (channelId) => done.push(`open channel ${channelId}`),
      openServer: () => done.push('open server'),
      previewServer: () => done.push('preview server'),
      focusMessage: (id) => done.push(`focus ${id}`),
    };
    const item = { kind: 'message', id: 'x', message, text: 'tent', author: 'kim', searchText: 'tent', score: 1, ...place } as MessageItem;
    runSearchItem(item, act);
    // The opening resets the chat's focus, so the focus is asked for last.
    expect(done).toEqual(['clear', `merge m1 into ${place.targetId}`, opened, 'focus m1']);
  });
});
