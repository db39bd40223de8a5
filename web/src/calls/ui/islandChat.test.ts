import { describe, expect, it } from 'vitest';
import { islandChatActivity } from './useCallShell';

describe('the island\'s view of its channel\'s chat', () => {
  it.each([
    ['nothing happens', { typing: null, recording: null }, undefined, { typing: false, recording: false, latestMessageId: null, latestAuthorId: null }],
    ['I type and record in it; its newest message', { typing: 'v1', recording: 'v1' }, [{ id: 'm1', authorId: 'u1' }, { id: 'm2', authorId: 'u2' }],
      { typing: true, recording: true, latestMessageId: 'm2', latestAuthorId: 'u2' }],
    ['typing in another channel does not count', { typing: 'c9', recording: null }, undefined, { typing: false, recording: false, latestMessageId: null, latestAuthorId: null }],
  ])('%s', (_name, local, messages, expected) => {
    expect(islandChatActivity('v1', local, messages ? { v1: messages } : undefined)).toEqual(expected);
  });
});
