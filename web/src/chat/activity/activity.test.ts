import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { playbackId } from '../playback/usePlaybackItem';
import { activityLine, activityText } from './activityLine';
import { sendingActivity } from './useActivityAnnouncements';

const t = (key: string, values?: Record<string, unknown>) => {
  const texts: Record<string, string> = {
    'chatArea.typingTwo': '{{a}} and {{b}}', 'chatArea.typingMany': 'Several people', 'chatActivity.typing': '{{name}} is typing',
    'chatActivity.recording': '{{name}} is recording a voice message', 'chatActivity.photo': '{{name}} is sending a photo',
    'chatActivity.photoShort': 'Sending a photo', 'chatActivity.someone': 'The other person',
  };
  return (texts[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_m, name: string) => String(values?.[name] ?? ''));
};

describe('activity line', () => {
  it.each([
    ['nobody', { recording: [], activity: {}, typing: [] }, null],
    ['one typing says the verb', { recording: [], activity: {}, typing: ['Demo'] }, 'Demo is typing'],
    ['two typing are joined', { recording: [], activity: {}, typing: ['Ann', 'Bob'] }, 'Ann and Bob is typing'],
    ['three typing are several', { recording: [], activity: {}, typing: ['Ann', 'Bob', 'Cat'] }, 'Several people is typing'],
    ['recording comes first', { recording: ['Bob'], activity: { Cat: 'photo' }, typing: ['Ann'] }, 'Bob is recording a voice message'],
    ['then the latest activity', { recording: [], activity: { Cat: 'photo' }, typing: ['Ann'] }, 'Cat is sending a photo'],
    ['an unknown activity is not shown', { recording: [], activity: { Cat: 'dance' }, typing: [] }, null],
  ])('%s', (_name, input, expected) => {
    const line = activityLine(input, t);
    expect(line ? activityText(line.name, line.kind, t) : null).toBe(expected);
  });

  it('without a name says the short form or "The other person"', () => {
    expect([activityText('', 'photo', t), activityText('', 'typing', t)]).toEqual(['Sending a photo', 'The other person is typing']);
  });
});

describe('what I am sending', () => {
  const mine = (id: string, files: File[], status: Message['status'] = 'sending'): Message => ({ id, authorId: 'me', authorUsername: 'me', content: '', timestamp: '2026-01-01T00:00:00Z', reactions: [], status, localAttachmentFiles: files });
  const png = new File(['x'], 'a.png', { type: 'image/png' });
  const pdf = new File(['x'], 'a.pdf', { type: 'application/pdf' });
  const voice = new File(['x'], 'voice-message-d2.webm', { type: 'audio/webm' });
  it.each([
    ['a photo going out', [mine('1', [png])], 'photo'],
    ['the newest one counts', [mine('1', [png]), mine('2', [pdf])], 'document'],
    ['sent ones do not', [mine('1', [png], 'sent')], null],
    ['a recording has its own signal', [mine('1', [voice])], null],
  ] as const)('%s', (_name, messages, expected) => expect(sendingActivity(messages, 'me')).toBe(expected));
});

describe('playback ids', () => {
  it('two recordings with the same file name in one chat are two items', () => {
    const target = (messageId: string) => ({ scope: 'channel' as const, channelId: 'c1', messageId });
    const a = playbackId('voice', target('m1'), { messageId: 'm1', url: '/u/1.webm', name: 'voice-message-d2.webm' });
    const b = playbackId('voice', target('m2'), { messageId: 'm2', url: '/u/2.webm', name: 'voice-message-d2.webm' });
    expect(a).toBe('voice:channel:c1:m1');
    expect(b).not.toBe(a);
    expect(playbackId('voice', undefined, { url: '/u/3.webm', name: 'voice-message-d2.webm' })).toBe('voice::/u/3.webm');
  });
});
