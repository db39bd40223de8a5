import { describe, expect, it } from 'vitest';
import { isQueryReady, matchesTokens, normalizeSearchText, queryTokens, scoreTokens, sortByScore } from './searchMatch';

describe('query words', () => {
  it.each([
    ['', []],
    ['   \t\n ', []],
    ['Ann', ['ann']],
    ['  Ann   Lee ', ['ann', 'lee']],
    ['@ann', ['ann']],
    ['#general', ['general']],
    ['@#@x', ['x']],
    ['a@b', ['a@b']],
    ['one,two.three;four:five!six?seven', ['one', 'two', 'three', 'four', 'five', 'six', 'seven']],
    ['a/b\\c|d', ['a', 'b', 'c', 'd']],
    ['(x) [y] {z}', ['x', 'y', 'z']],
    [`"quoted" 'single'`, ['quoted', 'single']],
    ['@ # , .', []],
    ['Ёлка ЁЖ', ['елка', 'еж']],
    ['ИГРА', ['игра']],
  ])('%j gives %j', (query, tokens) => {
    expect(queryTokens(query)).toEqual(tokens);
  });

  it.each([
    ['', false],
    ['   ', false],
    ['a', false],
    ['#a', false],
    ['@a', false],
    ['#ab', true],
    ['a b', true],
    ['ab', true],
    ['@ # a', false],
  ])('%j ready: %s', (query, ready) => {
    expect(isQueryReady(queryTokens(query))).toBe(ready);
  });
});

describe('search texts', () => {
  it.each([
    [['Ann', 'Lee'], 'ann lee'],
    [['  Ёлка ', undefined, null, 'Елена'], 'елка  елена'],
    [[], ''],
    [['ПРИВЕТ мир'], 'привет мир'],
  ])('%j reads %j', (parts, text) => {
    expect(normalizeSearchText(...parts)).toBe(text);
  });

  it('finds an "е" written as "ё" in the query, and an "ё" of the text with "е"', () => {
    expect(matchesTokens(normalizeSearchText('#елка'), queryTokens('ёлка'))).toBe(true);
    expect(matchesTokens(normalizeSearchText('Ёлка'), queryTokens('елка'))).toBe(true);
  });

  it.each([
    ['ann lee', [], true],
    ['ann lee', ['ann', 'lee'], true],
    ['ann lee', ['ann', 'bob'], false],
    ['ann lee', ['nn'], true],
  ])('%j matches %j: %s', (text, tokens, matches) => {
    expect(matchesTokens(text, tokens)).toBe(matches);
  });
});

describe('scores', () => {
  it.each([
    ['general chat', ['gen'], 18],
    ['the general', ['gen'], 12],
    ['mail @general', ['gen'], 12],
    ['room #general', ['gen'], 12],
    ['regeneral', ['gen'], 5],
    ['general', ['zzz'], 0],
    ['general chat', ['gen', 'chat'], 30],
    ['general chat', ['gen', 'hat', 'x'], 23],
    ['anything', [], 0],
  ])('%j for %j is %d', (text, tokens, score) => {
    expect(scoreTokens(text, tokens)).toBe(score);
  });

  it('ranks by score and keeps ties in their order', () => {
    const items = [{ id: 'a', score: 5 }, { id: 'b', score: 18 }, { id: 'c', score: 5 }, { id: 'd', score: 18 }];
    expect(sortByScore(items).map((i) => i.id)).toEqual(['b', 'd', 'a', 'c']);
  });
});
