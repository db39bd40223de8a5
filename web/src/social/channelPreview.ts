// The one line a channel shows in the search results and in the phone's channel lists: who wrote
// its newest message and what it says, or, without messages, how the channel stands. These lines
// are the service's own Russian texts on either language, as everywhere else they appear.

import { messageAttachments, messageText } from '../chat/content/envelope';
import { structuredContent } from '../chat/content/structured';
import { messageOf, type Message } from '../core/records/message';
import type { Channel } from '../core/records/server';
import type { User } from '../core/records/user';
import type { VoiceParticipantEntry } from '../core/records/voice';

const VOICE_FILE = /voice-message[^\s]*\.(?:webm|mp3|ogg|m4a|wav)\b/iu;
const BLANKS = /\s+/gu;

/** Whitespace runs made one blank, with none at either end. */
export function collapseBlanks(text: string): string {
  return text.replace(BLANKS, ' ').trim();
}

/** The later of the channel's last loaded message and the one its record names. */
export function newestChannelMessage(channel: Pick<Channel, 'latestMessage'>, loaded: readonly Message[] | undefined): Message | null {
  const last = loaded && loaded.length > 0 ? loaded[loaded.length - 1]! : null;
  const recorded = channel.latestMessage === undefined ? null : messageOf(channel.latestMessage);
  if (!last) return recorded;
  if (!recorded) return last;
  return recorded.timestamp > last.timestamp ? recorded : last;
}

/** The first file's name: the envelope's, the list's or the single one's. */
export function attachmentNameOf(message: Message): string {
  return message.attachmentName || messageAttachments(message).find((a) => a.name)?.name || '';
}

function isVoiceMessage(message: Message): boolean {
  if (VOICE_FILE.test(message.content)) return true;
  const attachments = [{ type: message.attachmentType, name: message.attachmentName }, ...messageAttachments(message)];
  return attachments.some((a) => (a.type ?? '').toLowerCase().startsWith('audio') || (a.name ?? '').includes('voice-message'));
}

export interface ChannelPreviewInput {
  channel: Pick<Channel, 'type' | 'latestMessage'>;
  newest: Message | null;
  /** Members known to the client, for an author the message does not name. */
  users: readonly Pick<User, 'id' | 'username' | 'nickname'>[];
  /** The member's own name, for their own messages that name nobody. */
  myName: string;
  /** Who is in the channel's call, for a voice channel without messages. */
  participants: readonly VoiceParticipantEntry[];
  t: (key: string) => string;
}

/** The body of a newest message: a task list's title, a voice message, its words, or its file. */
export function messageBodyText(message: Message, t: (key: string) => string): string {
  const structured = structuredContent(message.content);
  if (structured?.kind === 'tasks') return `Список задач: ${structured.task.title}`;
  if (isVoiceMessage(message)) return 'Голосовое сообщение';
  const words = collapseBlanks(messageText(message.content));
  if (words) return words;
  const name = attachmentNameOf(message);
  if (name) return `Файл: ${name}`;
  return t('homeMessenger.attachment');
}

function participantName(entry: VoiceParticipantEntry, users: ChannelPreviewInput['users']): string {
  const user = users.find((u) => u.id === entry.userId);
  return entry.username || user?.nickname || user?.username || 'Участник';
}

export function channelPreviewText({ channel, newest, users, myName, participants, t }: ChannelPreviewInput): string {
  if (newest) {
    if (newest.deleted) return t('homeMessenger.messageDeleted');
    const known = users.find((u) => u.id === newest.authorId);
    const author = newest.authorUsername || known?.username || myName;
    return `${author}: ${messageBodyText(newest, t)}`;
  }
  if (channel.type !== 'voice') return 'Пока тихо на вершине';
  if (participants.length === 0) return 'Голосовой зал свободен';
  const parts = [participantName(participants[0]!, users)];
  if (participants.length > 1) parts.push('и ещё', String(participants.length - 1));
  parts.push('в голосе');
  return parts.join(' ');
}
