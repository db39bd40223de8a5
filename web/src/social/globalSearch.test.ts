import { describe, expect, it } from 'vitest';
import { foundStatus, parseSearchResult, searchQueryOf } from './globalSearch';

describe('the people-and-servers search', () => {
  it.each([
    ['', null],
    ['a', null],
    ['@b', null],
    ['@@', null],
    ['  @bo ', '@bo'],
    ['bo', 'bo'],
    ['@@b', '@@b'],
  ])('asks for %j as %j', (text, sent) => {
    expect(searchQueryOf(text)).toBe(sent);
  });

  it.each([
    [{ status: 'dnd', online: true }, 'dnd'],
    [{ status: 'offline', online: true }, 'offline'],
    [{ status: 'busy', online: true }, 'online'],
    [{ status: '', online: false }, 'offline'],
  ])('reads %j as %s', (person, status) => {
    expect(foundStatus(person)).toBe(status);
  });

  it('keeps what it can of an answer and drops entries without an id', () => {
    expect(parseSearchResult({ users: [{ id: 'u1', username: 'ann', nickname: 'ann_n', online: true }, { username: 'ghost' }], servers: [{ id: 's1', name: 'Hikes', username: 'hikes', memberCount: 3, color: '#fff' }, 7] }))
      .toEqual({ users: [{ id: 'u1', username: 'ann', nickname: 'ann_n', status: '', online: true }], servers: [{ id: 's1', name: 'Hikes', username: 'hikes', memberCount: 3, color: '#fff' }] });
    expect(parseSearchResult('nope')).toEqual({ users: [], servers: [] });
  });
});
