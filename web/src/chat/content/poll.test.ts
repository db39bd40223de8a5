import { describe, expect, it } from 'vitest';
import { pluralForm } from '../../i18n/plural';
import { applyLiveVotes, parsePoll, pollBarWidth, pollImageSource, pollPercentText, serializePoll } from './poll';
import { structuredContent } from './structured';
import { buildAttachmentEnvelope } from './envelope';
import { serviceOrigin } from '../../core/http/origin';

const poll = (fields: Record<string, unknown>) => JSON.stringify({ type: 'vostrel.poll', version: 1, question: 'Q?', anonymous: false, options: [{ id: 'a', label: 'A' }], ...fields });

describe('parsePoll', () => {
  it.each([
    ['plain text', 'hello'],
    ['broken JSON', '{"type":"vostrel.poll"'],
    ['version 2', poll({ version: 2 })],
    ['a question that is no text', poll({ question: null })],
    ['only blank options without images', poll({ options: [{ id: 'a', label: ' ' }, { id: 'b' }] })],
    ['options without string ids', poll({ options: [{ id: 1, label: 'x' }] })],
  ])('%s is not a poll', (_name, content) => expect(parsePoll(content)).toBeNull());

  it('keeps an image option without a label, trims the question and takes at most 10 options', () => {
    const options = [{ id: 'img', label: '', image: 'data:image/png;base64,AA' }, { id: 'n', label: 5 }, ...Array.from({ length: 12 }, (_, i) => ({ id: `o${i}`, label: `L${i}` }))];
    const parsed = parsePoll(poll({ question: '  Who?  ', anonymous: 'yes', options }))!;
    expect(parsed.question).toBe('Who?');
    expect(parsed.anonymous).toBe(true);
    expect(parsed.options[0]).toEqual({ id: 'img', label: '', image: 'data:image/png;base64,AA' });
    // The label-less "n" counts toward the ten and is then dropped.
    expect(parsed.options.map((o) => o.id)).toEqual(['img', 'o0', 'o1', 'o2', 'o3', 'o4', 'o5', 'o6', 'o7']);
  });

  it('writes type and version first and reads back', () => {
    const text = serializePoll({ options: [{ image: 'data:image/gif;base64,R0', label: 'x', id: '1' }, { label: 'y', id: '2' }], anonymous: true, question: 'Q' });
    expect(text).toBe('{"type":"vostrel.poll","version":1,"question":"Q","anonymous":true,"options":[{"id":"1","label":"x","image":"data:image/gif;base64,R0"},{"id":"2","label":"y"}]}');
    expect(parsePoll(text)?.options).toHaveLength(2);
  });
});

describe('structured content', () => {
  it.each([
    ['a poll', poll({}), 'poll'],
    ['a task list', JSON.stringify({ type: 'vostrel.tasks', version: 1, title: 'T', items: [{ id: '1', text: 'x' }] }), 'tasks'],
    ['a poll inside an attachment set', buildAttachmentEnvelope(poll({}), [{ url: 'u', name: 'n', type: 't', size: 1 }]), 'poll'],
    ['ordinary text', 'vostrel.poll is a word here', null],
  ])('%s', (_name, content, kind) => expect(structuredContent(content)?.kind ?? null).toBe(kind));
});

describe('poll figures', () => {
  it.each([
    [0, 0, '0%', 0],
    [0, 5, '0%', 0],
    [1, 300, '<1%', 100 / 300],
    [1, 3, '33.3%', 100 / 3],
    [1, 4, '25%', 25],
    [2, 3, '66.7%', 200 / 3],
    [3, 3, '100%', 100],
  ])('%i of %i → %s', (count, total, text, width) => {
    expect(pollPercentText(count, total)).toBe(text);
    expect(pollBarWidth(count, total)).toBeCloseTo(width);
  });

  it.each([[1, 'one'], [21, 'one'], [22, 'few'], [11, 'many'], [12, 'many'], [25, 'many']])('Russian vote word for %i is %s', (n, form) => expect(pluralForm('ru', n)).toBe(form));
});

describe('live votes', () => {
  const held = { counts: { a: 1 }, voters: { a: ['me'] }, myOptionId: 'a' };
  it.each([
    ['voters tell the new choice', { counts: { b: 2 }, voters: { b: ['x', 'me'] } }, 'b'],
    ['voters without the member clear it', { counts: { b: 1 }, voters: { b: ['x'] } }, undefined],
    ['without voters the choice is kept', { counts: { b: 1 } }, 'a'],
  ])('%s', (_name, live, choice) => {
    const next = applyLiveVotes(held, live, 'me');
    expect(next.counts).toEqual(live.counts);
    expect(next.myOptionId).toBe(choice);
  });
});

describe('option images', () => {
  it.each([
    ['data:image/png;base64,AA', 'data'],
    ['data:image/webp;base64,AA', 'data'],
    ['data:image/svg+xml;base64,AA', null],
    ['data:text/html,<b>', null],
    ['/uploads/attachments/x.png', 'media'],
    [`${serviceOrigin()}/uploads/attachments/x.png`, 'media'],
    ['https://tracker.example/pixel.png', null],
    ['//tracker.example/pixel.png', null],
    ['javascript:alert(1)', null],
    ['', null],
  ])('%s → %s', (image, kind) => expect(pollImageSource(image)?.kind ?? null).toBe(kind));
});
