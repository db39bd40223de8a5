// A message's text cut to a length, for quotes and short previews.

import type { Message } from '../core/records/message';
import { envelopePreviewText } from './content/envelope';

export function messagePreview(message: Message, length: number, t: (key: string) => string): string {
  let text = envelopePreviewText(message.content) ?? message.content;
  if (!text.trim()) text = t('chat.attachment');
  else if (text.startsWith('voice-message')) text = t('voiceMsg.voiceMessage');
  return text.length > length ? `${text.slice(0, length)}…` : text;
}
