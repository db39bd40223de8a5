import { describe, expect, it } from 'vitest';
import { islandChatActivity } from './useCallShell';

const state = { servers: [], users: [], friends: [], voiceOccupancy: {}, activeVoiceChannelId: null, incomingCall: null };

describe('the island\'s view of its channel\'s chat', () => {
  it.each([
    ['nobody does anything', {}, {}, undefined, { typing: false, recording: false, latestMessageId: null, latestAuthorId: null }],
    ['only my own typing does not count', { v1: ['me'] }, { v1: ['me'] }, undefined, { typing: false, recording: false, latestMessageId: null, latestAuthorId: null }],
    ['others typing and recording, and the newest message', { v1: ['me', 'bob'] }, { v1: ['cat'] }, [{ id: 'm1', authorId: 'u1' }, { id: 'm2', authorId: 'u2' }],
      { typing: true, recording: true, latestMessageId: 'm2', latestAuthorId: 'u2' }],
    ['another channel\'s signals do not count', { c9: ['bob'] }, {}, undefined, { typing: false, recording: false, latestMessageId: null, latestAuthorId: null }],
  ])('%s', (_name, typing, recording, messages, expected) => {
    expect(islandChatActivity({ ...state, typing, recording }, 'v1', 'me', messages ? { v1: messages } : undefined)).toEqual(expected);
  });
});
