import { describe, expect, it } from 'vitest';
import { filterMentions, filterSlash, insertMention, insertSlash, mentionQuery, outgoingActivity, pastedFileName, slashQuery, type MentionCandidate } from './rules';

describe('mentions', () => {
  it.each([
    ['hi @an', 'an'],
    ['hi @', ''],
    ['hi @ann.b_2', 'ann.b_2'],
    ['mail a@b c', null],
    ['hi', null],
    ['@Вася', 'Вася'],
  ])('query of %j is %j', (text, query) => expect(mentionQuery(text)).toBe(query));

  const users: MentionCandidate[] = [
    { id: 'me', username: 'ann' },
    { id: 'b', username: 'bob', nickname: 'Bobby' },
    { id: 'c', username: 'anna' },
    ...Array.from({ length: 8 }, (_, i) => ({ id: `x${i}`, username: `user${i}` })),
    { id: 'v', username: 'vasya', nickname: 'ВАСЯ' },
  ];
  it.each([
    ['an', ['anna']],
    ['BOB', ['bob']],
    ['вася', ['vasya']],
    ['', ['bob', 'anna', 'user0', 'user1', 'user2', 'user3']],
  ])('%j matches %j (never the current user, at most six)', (query, names) => {
    expect(filterMentions(users, query, 'me').map((u) => u.username)).toEqual(names);
  });

  it('choosing replaces the query before the caret and leaves the rest', () => {
    expect(insertMention('hi @bo and more', 6, 'Bobby')).toEqual({ text: 'hi @Bobby  and more', caret: 10 });
  });
});

describe('slash commands', () => {
  it.each([['/', 8], ['/r', 3], ['/ROLL', 1], ['/zz', 0]])('%s suggests %i', (text, count) => {
    expect(filterSlash(slashQuery(text)!).length).toBe(count);
  });
  it.each([['/r x', null], ['hi /r', null]])('%j is not a command being typed', (text, q) => expect(slashQuery(text)).toBe(q));
  it('choosing replaces the leading word', () => expect(insertSlash('/ro', '/roll')).toBe('/roll '));
});

describe('files', () => {
  it.each([
    ['shot.png', 'image/png', 'shot.png'],
    ['', 'image/png', 'clipboard-file.png'],
    ['notes', 'text/plain', 'notes.txt'],
    ['blob', 'application/x-unknown', 'blob'],
    ['archive.tar.gz', 'application/gzip', 'archive.tar.gz'],
  ])('pasted %j of %s is named %j', (name, type, out) => expect(pastedFileName(name, type)).toBe(out));

  it.each([
    [[], null],
    [[{ type: 'image/png' }, { type: 'image/gif' }], 'photo'],
    [[{ type: 'video/mp4' }], 'video'],
    [[{ type: 'image/png' }, { type: 'video/mp4' }], 'document'],
  ])('activity of %j is %j', (files, kind) => expect(outgoingActivity(files)).toBe(kind));
});

describe('formatting the selection', async () => {
  const { formatSelection } = await import('./rules');
  it.each([
    ['say hello now', 4, 9, 'bold', 'say **hello** now', 'hello'],
    ['say hello now', 4, 9, 'italic', 'say *hello* now', 'hello'],
    ['say hello now', 4, 9, 'code', 'say `hello` now', 'hello'],
    ['one\ntwo\nthree', 1, 6, 'quote', '> one\n> two\nthree', '> one\n> two'],
    ['- one\ntwo', 0, 9, 'list', '- one\n- two', '- one\n- two'],
  ] as const)('%j [%i, %i) as %s → %j', (text, start, end, kind, out, selected) => {
    const result = formatSelection(text, start, end, kind);
    expect(result.text).toBe(out);
    expect(result.text.slice(result.start, result.end)).toBe(selected);
  });
});
