import { describe, expect, it } from 'vitest';
import { normalisePhone, progressPercent, telegramLoginLink } from './importRules';

describe('normalisePhone', () => {
  it.each([
    ['  ', ''],
    ['abc', ''],
    ['+1 (555) 123-4567', '+15551234567'],
    ['8 999 000-00-00', '+79990000000'],
    ['9990000000', '+79990000000'],
    ['+8 999 000 00 00', '+89990000000'],
    ['79990000000', '+79990000000'],
  ])('%j → %j', (input, output) => {
    expect(normalisePhone(input)).toBe(output);
  });
});

describe('telegramLoginLink', () => {
  it.each([
    ['tg://login?token=abc', 'tg://login?token=abc'],
    ['https://t.me/login/abc', 'https://t.me/login/abc'],
    ['http://t.me/login/abc', null],
    ['javascript:alert(1)', null],
    ['data:text/html,hi', null],
    ['file:///etc/passwd', null],
    ['/relative', null],
    [42, null],
  ])('%j opens as %j', (address, link) => {
    expect(telegramLoginLink(address)).toBe(link);
  });
});

describe('progressPercent', () => {
  it.each([[0, 0, 0], [1, 3, 33], [3, 3, 100], [5, 3, 100]])('%d of %d is %d %%', (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });
});
