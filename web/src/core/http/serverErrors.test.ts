import { beforeAll, describe, expect, it } from 'vitest';
import { useEnglishTexts } from '../testing/englishTexts';
import { SERVER_ERROR_ROWS } from './serverErrorRows.fixture';
import { responseErrorText, serverErrorText } from './serverErrors';

beforeAll(useEnglishTexts);

describe('the server error table', () => {
  it('has 92 rows and 90 keys', () => {
    expect(SERVER_ERROR_ROWS).toHaveLength(92);
    expect(new Set(SERVER_ERROR_ROWS.map(([, key]) => key)).size).toBe(90);
  });

  it.each(SERVER_ERROR_ROWS)('%j is shown as its English text', (server, _key, english) => {
    expect(serverErrorText(server, 'apiErr.requestError')).toBe(english);
  });
});

describe('serverErrorText', () => {
  it.each([
    ['doubled blanks', 'rate  limit   exceeded'],
    ['a trailing line break', 'rate limit exceeded\n'],
    ['blanks and tabs around', ' \trate limit exceeded \r\n'],
    ['a line break between words', 'rate limit\nexceeded'],
  ])('matches a row through %s', (_case, text) => {
    expect(serverErrorText(text, 'apiErr.requestError')).toBe('Too many requests, try again later');
  });

  it.each([
    ['a letter-case variant', 'Rate limit exceeded'],
    ['an unknown sentence', 'the moon is made of cheese'],
    ['an empty text', ''],
    ['a missing text', undefined],
    ['a number', 429],
  ])('shows the fallback for %s', (_case, text) => {
    expect(serverErrorText(text, 'apiErr.register')).toBe('Registration error');
  });

  it('shows a fallback that is no key as it stands, and fills in values', () => {
    expect(serverErrorText('nope', 'Не удалось отправить код')).toBe('Не удалось отправить код');
    expect(serverErrorText(undefined, 'apiErr.usersFetchStatus', { status: 502 })).toBe('Could not load users (502)');
  });
});

describe('responseErrorText', () => {
  const answer = (body: string, type = 'application/json') =>
    new Response(body, { status: 400, headers: { 'Content-Type': type } });

  it.each([
    ['a known error', answer('{"error":"invite not found"}'), 'Invite not found'],
    ['an unknown error', answer('{"error":"teapot"}'), 'Could not join the server'],
    ['a body that is not JSON', answer('<html>Bad gateway</html>', 'text/html'), 'Could not join the server'],
    ['an empty body', answer(''), 'Could not join the server'],
    ['a JSON list', answer('["invite not found"]'), 'Could not join the server'],
    ['an error that is no text', answer('{"error":{"message":"invite not found"}}'), 'Could not join the server'],
  ])('reads %s', async (_case, response, text) => {
    await expect(responseErrorText(response, 'apiErr.serverJoin')).resolves.toBe(text);
  });
});
