// What the viewer shows for media opened from a message: the items with their sender and the
// message's words as caption.

import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import type { OpenMediaRequest } from '../attachments/types';
import { messageText } from '../content/envelope';
import type { LightboxItem } from './Lightbox';

export function lightboxItemsFor(request: OpenMediaRequest, message: Message | undefined, users: readonly User[]): { items: LightboxItem[]; initialIndex: number } {
  const author = message ? users.find((u) => u.id === message.authorId) : undefined;
  const sender: Partial<LightboxItem> = message
    ? {
        authorId: message.authorId,
        authorName: author?.nickname || author?.username || message.authorUsername,
        authorAvatarUrl: author?.avatarUrl,
        authorColor: author?.avatarColor,
        timestamp: message.timestamp,
        caption: messageText(message.content ?? '').trim() || undefined,
      }
    : {};
  const list = request.items && request.items.length > 0 ? request.items : [{ src: request.src, kind: request.kind, name: request.name, sizeLabel: request.sizeLabel }];
  return {
    items: list.map((item) => ({ ...item, alt: item.name, ...sender })),
    initialIndex: request.items && request.items.length > 0 ? (request.initialIndex ?? 0) : 0,
  };
}
