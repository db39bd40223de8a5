import { describe, expect, it } from 'vitest';
import { matchesUserQuery, type UserQueryOptions } from './userSearch';

const anna = { nickname: 'anna_k', username: 'Anna Karenina', email: 'anna@example.org' };
const other = { nickname: 'boris', username: 'Boris', email: 'andrew@example.org' };
const yozh = { nickname: 'ёжик', username: 'ЁЖИК В ТУМАНЕ', email: '' };

describe('matchesUserQuery', () => {
  it.each<[string, typeof anna, string, UserQueryOptions, boolean]>([
    ['empty query matches everyone', other, '   ', {}, true],
    ['nickname part', anna, 'NA_K', {}, true],
    ['@ query matches the nickname', anna, '@an', {}, true],
    ['@ query never falls back to the e-mail', other, '@an', {}, false],
    ['plain query falls back to the e-mail', other, 'andr', {}, true],
    ['plain query falls back to the username', anna, 'karen', {}, true],
    ['excluded e-mail is not searched', other, 'andr', { includeEmail: false }, false],
    ['excluded username is not searched', anna, 'karen', { includeUsername: false }, false],
    ['excluded nickname is not searched', anna, 'na_k', { includeNickname: false }, false],
    ['Russian capitals fold to lower case', yozh, 'ЁЖИК', {}, true],
    ['Russian username folds by Russian rules', yozh, 'в туман', {}, true],
    ['@ with blanks after it', anna, '@  anna', {}, true],
  ])('%s', (_, user, query, options, expected) => {
    expect(matchesUserQuery(user, query, options)).toBe(expected);
  });
});
