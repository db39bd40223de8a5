import { describe, expect, it } from 'vitest';
import { buildAttachmentEnvelope } from './content/envelope';
import { serializePoll } from './content/poll';
import { serializeTaskList } from './content/taskList';
import { contentPreviewText } from './previewText';

describe('contentPreviewText', () => {
  const files = [{ url: '/a', name: 'a.png', type: 'image/png' }, { url: '/b', name: 'b.pdf', type: 'application/pdf' }];
  it.each([
    ['plain text', 'hello', 'hello'],
    ['an attachment set with words', buildAttachmentEnvelope('look', files), 'look'],
    ['an attachment set without words', buildAttachmentEnvelope('', files), 'a.png, b.pdf'],
    ['a poll', serializePoll({ question: 'Lunch?', anonymous: false, options: [{ id: '1', label: 'yes' }, { id: '2', label: 'no' }] }), 'Lunch?'],
  ])('%s', (_, content, expected) => {
    expect(contentPreviewText(content)).toBe(expected);
  });

  it('names a task list by its title', () => {
    const content = serializeTaskList({ title: 'Release', items: [{ id: '1', text: 'tag', done: false, priority: 'normal' }], priority: 'normal', variant: 'checklist', accent: 'blue' } as never);
    expect(contentPreviewText(content)).toBe('Список задач: Release');
  });
});
