import { describe, expect, it } from 'vitest';
import { mentionsMember } from './mentions';

const ann = { username: 'Ann', nickname: 'ann_k' };

describe('a message that names the member', () => {
  it.each([
    ['the user name', 'hi @ann, look', true],
    ['the nickname, any case', 'ping @ANN_K.', true],
    ['inside bold', '**@ann_k** come here', true],
    ['in a quote', '> @ann said so', true],
    ['another member', '@anna and @bob', false],
    ['inside inline code', 'type `@ann` to call', false],
    ['inside a code block', '```\n@ann\n```', false],
    ['no at sign', 'ann is here', false],
  ])('%s', (_name, text, expected) => {
    expect(mentionsMember(text, ann)).toBe(expected);
  });

  it('a member without a nickname is named by the user name only', () => {
    expect(mentionsMember('@bob hi', { username: 'bob', nickname: '' })).toBe(true);
    expect(mentionsMember('@ hi', { username: 'bob', nickname: '' })).toBe(false);
  });
});
