import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { buildAttachmentEnvelope } from '../content/envelope';
import { lightboxItemsFor } from './viewerItems';

const message: Message = { id: 'm1', authorId: 'u1', authorUsername: 'old-name', content: buildAttachmentEnvelope(' two pictures ', [{ url: '/a', name: 'a', type: 'image/png', size: 1 }]), timestamp: '2026-01-01T10:00:00Z', reactions: [] };
const user = (over: Partial<User>): User => ({ id: 'u1', username: 'ann', nickname: '', status: 'online', avatarColor: '#abc', role: 'user', ...over });

describe('viewer items from a message', () => {
  it.each([
    ['the nickname first', [user({ nickname: 'Annie' })], 'Annie'],
    ['then the username', [user({})], 'ann'],
    ['then the name the message carries', [], 'old-name'],
  ])('names the sender by %s', (_name, users, authorName) => {
    const { items } = lightboxItemsFor({ src: '/a', kind: 'image', name: 'a', sizeLabel: '', messageId: 'm1' }, message, users);
    expect(items[0]).toMatchObject({ authorName, caption: 'two pictures', timestamp: message.timestamp });
  });

  it('keeps the set and the index the view asked for', () => {
    const request = { src: '/b', kind: 'image' as const, name: 'b', sizeLabel: '', messageId: 'm1', initialIndex: 1, items: [{ src: '/a', kind: 'image' as const, name: 'a', sizeLabel: '' }, { src: '/b', kind: 'video' as const, name: 'b', sizeLabel: '' }] };
    const { items, initialIndex } = lightboxItemsFor(request, message, []);
    expect([items.map((i) => i.src), initialIndex]).toEqual([['/a', '/b'], 1]);
  });
});
