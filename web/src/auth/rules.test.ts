import { describe, expect, it } from 'vitest';
import {
  autoSubmit,
  backspaceCell,
  cellsOf,
  codeDigits,
  completeCode,
  EMPTY_FORM,
  fieldId,
  formatCountdown,
  isEmail,
  passwordStrength,
  pasteIntoCells,
  strengthLook,
  typeIntoCell,
  UNLIT_BAR,
  validateAuthForm,
  type AuthForm,
  type AuthMode,
  type LoginStep,
} from './rules';

describe('e-mail pattern', () => {
  it.each([
    ['anna@example.com', true],
    ['Anna.K+tag@mail.example.co', true],
    ['a@b.c', true],
    [' anna@example.com', false],
    ['anna@example.com ', false],
    ['anna @example.com', false],
    ['anna@example', false],
    ['anna@@example.com', false],
    ['anna@ex@ample.com', false],
    ['@example.com', false],
    ['anna@.com', false],
    ['anna@example.', false],
    ['', false],
  ])('%j → %s', (text, expected) => {
    expect(isEmail(text)).toBe(expected);
  });
});

describe('form validation', () => {
  const good: AuthForm = { email: 'anna@example.com', username: 'Anna', nickname: 'anna_k', password: 'secret123', confirmPassword: 'secret123' };
  type Case = [string, AuthMode, LoginStep, Partial<AuthForm>, boolean, Record<string, string>];
  const cases: Case[] = [
    ['a complete registration', 'register', 'email', {}, true, {}],
    ['login, e-mail step: only the address counts', 'login', 'email', { password: '', username: '' }, false, {}],
    ['login, e-mail step, empty', 'login', 'email', { email: '' }, false, { email: 'auth.errRequired' }],
    ['login, e-mail with a trailing blank', 'login', 'email', { email: 'anna@example.com ' }, false, { email: 'auth.errInvalidEmail' }],
    ['login, password step, empty password', 'login', 'password', { password: '' }, false, { password: 'auth.errRequired' }],
    ['login, password step, 7 characters', 'login', 'password', { password: 'short12' }, false, { password: 'auth.errMin8' }],
    ['registration, 7-character password', 'register', 'email', { password: 'short12', confirmPassword: 'short12' }, true, { password: 'auth.errMin8' }],
    ['registration, name of one character', 'register', 'email', { username: 'A' }, true, { username: 'auth.errName' }],
    ['registration, name of 65 characters', 'register', 'email', { username: 'x'.repeat(65) }, true, { username: 'auth.errName' }],
    ['registration, name of 64 characters', 'register', 'email', { username: 'x'.repeat(64) }, true, {}],
    ['registration, nickname "@.anna": judged without the at sign', 'register', 'email', { nickname: '@.anna' }, true, { nickname: 'auth.errNickDotEdge' }],
    ['registration, nickname "@@"', 'register', 'email', { nickname: '@@' }, true, { nickname: 'auth.errRequired' }],
    ['registration, nickname "ab"', 'register', 'email', { nickname: 'ab' }, true, { nickname: 'auth.errNickLen' }],
    ['registration, nickname with a blank inside', 'register', 'email', { nickname: 'an na' }, true, { nickname: 'auth.errNickChars' }],
    ['registration, nickname in capitals is lower-cased first', 'register', 'email', { nickname: '@Anna.K' }, true, {}],
    ['registration, repeat differs', 'register', 'email', { confirmPassword: 'secret124' }, true, { confirmPassword: 'auth.errMismatch' }],
    ['registration, repeat empty', 'register', 'email', { confirmPassword: '' }, true, { confirmPassword: 'auth.errRequired' }],
    ['registration without consent', 'register', 'email', {}, false, { consent: 'auth.errConsent' }],
    [
      'an empty registration names every field',
      'register',
      'email',
      EMPTY_FORM,
      false,
      {
        email: 'auth.errRequired', username: 'auth.errRequired', nickname: 'auth.errRequired', password: 'auth.errRequired',
        confirmPassword: 'auth.errRequired', consent: 'auth.errConsent',
      },
    ],
  ];
  it.each(cases)('%s', (_name, mode, step, change, consent, expected) => {
    expect(validateAuthForm({ ...good, ...change }, { mode, step, consent })).toEqual(expected);
  });
});

describe('password strength', () => {
  it.each([
    ['', 0],
    ['abcdefg', 0],
    ['abc1', 1],
    ['abcdefgh', 1],
    ['abcdefgh1', 2],
    ['abcdefghijkl', 2],
    ['Abcdefgh', 2],
    ['Abcdefgh1', 3],
    ['abcdefghijk!', 3],
    ['Abcdefghijk1', 4],
    ['пароль-Пароль', 4],
    ['парольПАРОЛЬ', 3],
    ['ёЁёЁёЁёЁ', 2],
    ['        ', 1],
  ])('%j scores %i', (password, score) => {
    expect(passwordStrength(password)).toBe(score);
  });

  it.each([
    [0, 0, 'auth.strengthWeak', '#fb7185', true],
    [1, 1, 'auth.strengthWeak', '#fb7185', false],
    [2, 2, 'auth.strengthMeh', '#fb9a71', false],
    [3, 3, 'auth.strengthOk', '#e0c75e', false],
    [4, 4, 'auth.strengthStrong', '#a3d65f', false],
  ])('score %i lights %i bars, label %s in %s', (score, lit, label, color, muted) => {
    const look = strengthLook(score);
    expect(look.label).toBe(label);
    expect(look.color).toBe(color);
    expect(look.muted).toBe(muted);
    expect(look.bars).toEqual([0, 1, 2, 3].map((i) => (i < lit ? color : UNLIT_BAR)));
  });
});

describe('field ids and codes', () => {
  it.each([
    ['Email', 'auth-email'],
    ['Repeat password', 'auth-repeat-password'],
    ['Код  из \t письма', 'auth-код-из-письма'],
  ])('label %j → id %j', (label, id) => {
    expect(fieldId(label)).toBe(id);
  });

  it.each([
    ['12 34 56', '123456', '123456'],
    ['12a34', '1234', null],
    ['1234567', '123456', null],
    ['\t123456\n', '123456', '123456'],
    ['１２３４５６', '', null],
  ])('typed %j keeps %j; complete: %j', (typed, kept, complete) => {
    expect(codeDigits(typed)).toBe(kept);
    expect(completeCode(typed)).toBe(complete);
  });

  it.each([
    [60, '01:00'],
    [59, '00:59'],
    [5, '00:05'],
    [0, '00:00'],
  ])('%i s shows as %s', (seconds, shown) => {
    expect(formatCountdown(seconds)).toBe(shown);
  });
});

describe('code cells', () => {
  it.each([
    ['a digit into an empty first cell', '', 0, '4', '4', 1],
    ['a digit into the last cell keeps the focus there', '12345', 5, '6', '123456', 5],
    ['several digits fill the following cells', '', 1, '987', ' 987', 4],
    ['digits beyond the last cell are dropped', '1234', 4, '5678', '123456', 5],
    ['letters are dropped; the cell is emptied', '123', 1, 'x', '1 3', 1],
    ['an autofilled code lands in all cells', '', 0, '654321', '654321', 5],
  ])('typing: %s', (_name, code, index, typed, expected, focus) => {
    expect(typeIntoCell(code, index, typed)).toEqual({ code: expected, focus });
  });

  it.each([
    ['six digits among other characters', 'Your code: 12-34 56. Thanks', '123456', 5],
    ['more than six digits', '9876543210', '987654', 5],
    ['three digits', 'code 123', '123', 3],
    ['no digits', 'hello', '', 0],
  ])('paste: %s', (_name, text, expected, focus) => {
    expect(pasteIntoCells(text)).toEqual({ code: expected, focus });
  });

  it.each([
    ['a filled cell is cleared in place', '123456', 3, '123 56', 3],
    ['an empty cell clears the one before', '12', 2, '1', 1],
    ['the first empty cell stays', '', 0, '', 0],
  ])('backspace: %s', (_name, code, index, expected, focus) => {
    expect(backspaceCell(code, index)).toEqual({ code: expected, focus });
  });

  it('an emptied middle cell stays empty rather than shifting the digits after it', () => {
    expect(cellsOf('12 456')).toEqual(['1', '2', '', '4', '5', '6']);
  });

  it('submits a completed code once, and again after a digit was deleted and retyped', () => {
    const steps: Array<[string, boolean, boolean]> = [
      ['12345', false, false],
      ['123456', false, true],
      ['123456', false, false],
      ['12345', false, false],
      ['123456', false, true],
      ['12 456', false, false],
      ['123456', true, false],
      ['123456', false, true],
    ];
    let last = '';
    const sent = steps.map(([code, busy]) => {
      const decision = autoSubmit(code, busy, last);
      last = decision.lastSent;
      return decision.submit;
    });
    expect(sent).toEqual(steps.map(([, , expected]) => expected));
  });
});
