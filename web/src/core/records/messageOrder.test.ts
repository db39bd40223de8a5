import { describe, expect, it } from 'vitest';
import type { Message } from './message';
import {
  addMessageIfMissing,
  compareMessages,
  ensureSorted,
  insertMessageIfNew,
  mergeMessagesById,
  messageById,
  reconcileOwnMessage,
  replaceOptimisticMessage,
} from './messageOrder';

const T0 = Date.parse('2025-03-01T10:00:00.000Z');
function msg(id: string, second: number, extra: Partial<Message> = {}): Message {
  return { id, authorId: 'u1', authorUsername: 'ann', content: id, timestamp: new Date(T0 + second * 1000).toISOString(), reactions: [], ...extra };
}
const ids = (list: readonly Message[]) => list.map((m) => m.id);

describe('message order', () => {
  it.each([
    ['time first', [msg('b', 1), msg('a', 2)], ['b', 'a']],
    ['same time by id', [msg('m2', 5), msg('m1', 5), msg('m10', 5)], ['m1', 'm10', 'm2']],
    ['unreadable time last', [msg('x', 0, { timestamp: 'soon' }), msg('y', 9)], ['y', 'x']],
  ])('%s', (_name, list, expected) => {
    expect(ids([...list].sort(compareMessages))).toEqual(expected);
  });

  it('merges a page that repeats held messages without copies, the page winning', () => {
    const held = [msg('a', 1), msg('b', 2, { content: 'old' }), msg('live', 50)];
    const page = [msg('b', 2, { content: 'new' }), msg('c', 3)];
    const merged = mergeMessagesById(held, page);
    expect(ids(merged)).toEqual(['a', 'b', 'c', 'live']);
    expect(merged[1]!.content).toBe('new');
  });

  it.each([
    ['a live edit newer than the page', { content: 'edited', editedAt: '2026-01-01T10:05:00Z' }, { content: 'old' }, 'edited', false],
    ['an edit the page already has', { content: 'edited', editedAt: '2026-01-01T10:05:00Z' }, { content: 'edited again', editedAt: '2026-01-01T10:06:00Z' }, 'edited again', false],
    ['a live deletion the page has not seen', { content: '', deleted: true }, { content: 'old' }, '', true],
  ] as const)('a page read before %s does not take the message back', (_name, heldFields, pageFields, content, deleted) => {
    const merged = mergeMessagesById([msg('m', 1, heldFields)], [msg('m', 1, pageFields)]);
    expect([merged[0]!.content, merged[0]!.deleted ?? false]).toEqual([content, deleted]);
  });

  it('keeps an own message held as sent marked sent when a page brings it again', () => {
    const held = [msg('mine', 1, { authorId: 'me', status: 'sent' }), msg('theirs', 2)];
    const merged = mergeMessagesById(held, [msg('mine', 1, { authorId: 'me', content: 'from the page' }), msg('theirs', 2)]);
    expect(merged.map((m) => [m.id, m.status, m.content])).toEqual([['mine', 'sent', 'from the page'], ['theirs', undefined, msg('theirs', 2).content]]);
  });

  it('places live messages where they sort, whatever order they arrive in', () => {
    let list: readonly Message[] = [msg('a', 1)];
    for (const m of [msg('d', 4), msg('b', 2), msg('c', 3), msg('c2', 3), msg('b', 2)]) list = insertMessageIfNew(list, m);
    expect(ids(list)).toEqual(['a', 'b', 'c', 'c2', 'd']);
    const same = insertMessageIfNew(list, msg('d', 4, { content: 'again' }));
    expect(same).toBe(list);
  });

  it('adds a search result only when missing and keeps the list object otherwise', () => {
    const list = [msg('a', 1), msg('c', 3)];
    expect(addMessageIfMissing(list, null)).toBe(list);
    expect(addMessageIfMissing(list, msg('a', 1))).toBe(list);
    expect(ids(addMessageIfMissing(list, msg('b', 2)))).toEqual(['a', 'b', 'c']);
  });

  it('sorts only a list that is out of order', () => {
    const sorted = [msg('a', 1), msg('b', 2)];
    expect(ensureSorted(sorted)).toBe(sorted);
    expect(ids(ensureSorted([msg('b', 2), msg('a', 1)]))).toEqual(['a', 'b']);
  });
});

describe('own messages', () => {
  // One rule for channels and conversations alike: what the gateway's echo and the service's
  // answer to the send each do to the list, in either order and when delivered again.
  const file = new File(['x'], 'x.png');
  const sending = (id: string, content: string, status: Message['status'] = 'sending', second = 10) =>
    msg(id, second, { content, status, localAttachmentFile: file, localUploadProgress: 40 });
  type Step = { echo: Message } | { answer: Message; to: string };

  it.each<{ name: string; list: Message[]; steps: Step[]; expected: Array<[string, Message['status']]>; preview?: 'kept' | 'gone' }>([
    {
      name: 'echo with a client id replaces that entry even when another sending entry has the same text',
      list: [sending('tmp-1', 'hi'), sending('tmp-2', 'hi')],
      steps: [{ echo: msg('s-2', 11, { content: 'hi', clientMessageId: 'tmp-2' }) }],
      expected: [['tmp-1', 'sending'], ['s-2', 'sent']],
      preview: 'kept',
    },
    {
      name: 'echo with a client id replaces a failed entry',
      list: [sending('tmp-1', 'hi', 'failed')],
      steps: [{ echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }],
      expected: [['s-1', 'sent']],
    },
    {
      name: 'echo with a client id the list never held is never matched by content',
      list: [sending('tmp-1', 'hi')],
      steps: [{ echo: msg('s-9', 11, { content: 'hi', clientMessageId: 'tmp-other' }) }],
      expected: [['tmp-1', 'sending'], ['s-9', 'sent']],
    },
    {
      name: 'echo without a client id takes the first sending entry of the same author and text',
      list: [sending('tmp-1', 'hi', 'failed'), sending('tmp-2', 'hi'), sending('tmp-3', 'hi')],
      steps: [{ echo: msg('s-2', 11, { content: 'hi' }) }],
      expected: [['tmp-1', 'failed'], ['tmp-3', 'sending'], ['s-2', 'sent']],
    },
    {
      name: 'echo of a message already held by id updates it in place',
      list: [msg('s-1', 5, { content: 'hi', status: 'sent' })],
      steps: [{ echo: msg('s-1', 5, { content: 'hi', editedAt: 'now' }) }],
      expected: [['s-1', 'sent']],
    },
    {
      name: 'echo before the answer: the answer updates the entry by id and drops the upload fields',
      list: [sending('tmp-1', 'hi')],
      steps: [{ echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }, { answer: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }), to: 'tmp-1' }],
      expected: [['s-1', 'sent']],
      preview: 'gone',
    },
    {
      name: 'answer before the echo: the echo changes nothing but fields',
      list: [msg('a', 1), sending('tmp-1', 'hi')],
      steps: [{ answer: msg('s-1', 11, { content: 'hi' }), to: 'tmp-1' }, { echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }],
      expected: [['a', undefined], ['s-1', 'sent']],
      preview: 'gone',
    },
    {
      name: 'the same echo delivered again stays one entry',
      list: [sending('tmp-1', 'hi')],
      steps: [{ echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }, { echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }],
      expected: [['s-1', 'sent']],
      preview: 'kept',
    },
    {
      // A retry after an answer that never came may be stored twice: both are the service's messages.
      name: 'an echo under a new id for a client id already answered is a message of its own',
      list: [sending('tmp-1', 'hi')],
      steps: [{ echo: msg('s-1', 11, { content: 'hi', clientMessageId: 'tmp-1' }) }, { echo: msg('s-2', 12, { content: 'hi', clientMessageId: 'tmp-1' }) }],
      expected: [['s-1', 'sent'], ['s-2', 'sent']],
    },
  ])('$name', ({ list, steps, expected, preview }) => {
    let next: readonly Message[] = list;
    for (const step of steps) next = 'echo' in step ? reconcileOwnMessage(next, step.echo) : replaceOptimisticMessage(next, step.to, step.answer);
    expect(next.map((m) => [m.id, m.status])).toEqual(expected);
    const last = steps[steps.length - 1]!;
    const sent = messageById(next, 'echo' in last ? last.echo.id : last.answer.id)!;
    if (preview === 'kept') expect(sent.localAttachmentFile).toBe(file);
    if (preview === 'gone') expect([sent.localAttachmentFile, sent.localUploadProgress]).toEqual([undefined, undefined]);
  });

  it('keeps the local preview of the matched entry and moves it to the service time', () => {
    const list = [sending('tmp-1', 'pic', 'sending', 100), msg('b', 20)];
    const next = reconcileOwnMessage(list, msg('s-1', 10, { content: 'pic', clientMessageId: 'tmp-1' }));
    expect(ids(next)).toEqual(['s-1', 'b']);
    expect(next[0]!.localAttachmentFile).toBe(file);
  });
});

describe('messages by id across a list\'s history', () => {
  // Every list along the way, new or left behind, must answer exactly as a walk over it would.
  it('answers for derived and for earlier lists alike', () => {
    const lists: Array<readonly Message[]> = [];
    let list: readonly Message[] = [msg('a', 1), msg('c', 3)];
    const steps: Array<(l: readonly Message[]) => readonly Message[]> = [
      (l) => insertMessageIfNew(l, msg('b', 2)),
      (l) => mergeMessagesById(l, [msg('old', -5), msg('c', 3, { content: 'page copy' })]),
      (l) => insertMessageIfNew(l, msg('tmp', 9, { authorId: 'me', status: 'sending' })),
      (l) => reconcileOwnMessage(l, msg('real', 8, { authorId: 'me', clientMessageId: 'tmp' })),
      (l) => l.map((m) => (m.id === 'a' ? { ...m, content: 'edited' } : m)),
      (l) => reconcileOwnMessage(l, msg('real', 8, { authorId: 'me', content: 'again' })),
      (l) => addMessageIfMissing(l, msg('found', 0)),
    ];
    for (const step of steps) {
      lists.push(list);
      messageById(list, 'a');
      list = step(list);
    }
    lists.push(list);
    for (const held of [...lists].reverse()) {
      for (const id of ['a', 'b', 'c', 'old', 'tmp', 'real', 'found', 'none']) expect(messageById(held, id)).toBe(held.find((m) => m.id === id));
    }
    expect(ids(list)).toEqual(['old', 'found', 'a', 'b', 'c', 'real']);
    expect(messageById(list, 'c')!.content).toBe('page copy');
  });

  it('places into a list that arrived out of order as if it had been sorted first', () => {
    const list = insertMessageIfNew([msg('c', 3), msg('a', 1)], msg('b', 2));
    expect(ids(list)).toEqual(['a', 'b', 'c']);
  });
});
