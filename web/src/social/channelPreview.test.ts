import { describe, expect, it } from 'vitest';
import { serializeTaskList } from '../chat/content/taskList';
import { buildAttachmentEnvelope } from '../chat/content/envelope';
import type { Message } from '../core/records/message';
import { channelPreviewText, newestChannelMessage } from './channelPreview';

const t = (key: string) => `<${key}>`;
const users = [{ id: 'u-bob', username: 'bob', nickname: 'bobby' }];

function msg(fields: Partial<Message>): Message {
  return { id: 'm1', authorId: 'u-ann', authorUsername: 'ann', content: '', timestamp: '2026-01-01T10:00:00.000Z', reactions: [], ...fields };
}

const tasks = serializeTaskList({ title: 'Trip', items: [{ id: 'i1', text: 'tent', done: false, priority: 'normal' }], priority: 'normal', variant: 'checklist', accent: 'violet', showProgress: true, access: 'creator' });

describe('a channel line with a newest message', () => {
  it.each<[string, Partial<Message>, string]>([
    ['plain words, blanks collapsed', { content: '  hello \n\n  there  ' }, 'ann: hello there'],
    ['a task list', { content: tasks }, 'ann: Список задач: Trip'],
    ['a voice file named in the text', { content: '/uploads/voice-message-d7.webm' }, 'ann: Голосовое сообщение'],
    ['an audio attachment', { content: '', attachmentType: 'audio/ogg', attachmentName: 'song.ogg' }, 'ann: Голосовое сообщение'],
    ['an attachment called a voice message', { content: '', attachmentName: 'voice-message-d3.mp4', attachmentType: 'video/mp4' }, 'ann: Голосовое сообщение'],
    ['a file without words', { content: '', attachmentName: 'map.pdf', attachmentType: 'application/pdf' }, 'ann: Файл: map.pdf'],
    ['an envelope without words', { content: buildAttachmentEnvelope('', [{ url: '/a', name: 'pic.png', type: 'image/png', size: 1 }]) }, 'ann: Файл: pic.png'],
    ['an envelope with words', { content: buildAttachmentEnvelope('look', [{ url: '/a', name: 'pic.png', type: 'image/png', size: 1 }]) }, 'ann: look'],
    ['nothing at all', { content: '   ' }, 'ann: <homeMessenger.attachment>'],
    ['a deleted message', { content: 'gone', deleted: true }, '<homeMessenger.messageDeleted>'],
    ['no author name: the known member', { authorId: 'u-bob', authorUsername: '', content: 'hi' }, 'bob: hi'],
    ['no author name and unknown: my own name', { authorId: 'u-me', authorUsername: '', content: 'hi' }, 'Me: hi'],
  ])('%s', (_name, fields, line) => {
    expect(channelPreviewText({ channel: { type: 'text' }, newest: msg(fields), users, myName: 'Me', participants: [], t })).toBe(line);
  });
});

describe('a channel line without messages', () => {
  it.each<[string, 'text' | 'voice', Array<{ userId: string; username?: string }>, string]>([
    ['a quiet text channel', 'text', [], 'Пока тихо на вершине'],
    ['an empty voice channel', 'voice', [], 'Голосовой зал свободен'],
    ['one in voice', 'voice', [{ userId: 'u-x', username: 'kim' }], 'kim в голосе'],
    ['three in voice, the first known only by id', 'voice', [{ userId: 'u-bob' }, { userId: 'u-2' }, { userId: 'u-3' }], 'bobby и ещё 2 в голосе'],
    ['a stranger in voice', 'voice', [{ userId: 'u-9' }], 'Участник в голосе'],
  ])('%s', (_name, type, participants, line) => {
    expect(channelPreviewText({ channel: { type }, newest: null, users, myName: 'Me', participants, t })).toBe(line);
  });
});

describe('the newest message of a channel', () => {
  const loaded = [msg({ id: 'a', timestamp: '2026-01-01T10:00:00.000Z' }), msg({ id: 'b', timestamp: '2026-01-02T10:00:00.000Z' })];
  it.each<[string, unknown, readonly Message[] | undefined, string | null]>([
    ['nothing loaded, nothing recorded', undefined, undefined, null],
    ['only the record', { id: 'r', authorId: 'u', content: 'x', timestamp: '2026-01-03T00:00:00.000Z' }, [], 'r'],
    ['the later record wins', { id: 'r', authorId: 'u', content: 'x', timestamp: '2026-01-03T00:00:00.000Z' }, loaded, 'r'],
    ['the later loaded message wins', { id: 'r', authorId: 'u', content: 'x', timestamp: '2025-12-31T00:00:00.000Z' }, loaded, 'b'],
    ['a record that is no message', 'junk', loaded, 'b'],
  ])('%s', (_name, latestMessage, list, id) => {
    expect(newestChannelMessage({ latestMessage }, list)?.id ?? null).toBe(id);
  });
});
