// The sign-in pages' rules as plain functions: what counts as an e-mail, what a form is missing,
// how strong a password looks, and how the six code cells take typing, pasting and deleting.

import { validateHandle, type HandleProblem } from '../social/publicHandle';

/** Something, "@", something, ".", something; no blanks and no second "@" anywhere. */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/u;
export const CODE_LENGTH = 6;
export const RESEND_COOLDOWN_S = 60;
export const RESENT_SHOWN_MS = 20_000;
export const PASSWORD_MIN = 8;
export const NAME_MIN = 2;
export const NAME_MAX = 64;

export function isEmail(text: string): boolean {
  return EMAIL_PATTERN.test(text);
}

export function normaliseEmail(text: string): string {
  return text.trim().toLowerCase();
}

export type AuthMode = 'login' | 'register' | 'forgot';
export type LoginStep = 'email' | 'password';

export interface AuthForm {
  email: string;
  username: string;
  nickname: string;
  password: string;
  confirmPassword: string;
}

export const EMPTY_FORM: AuthForm = { email: '', username: '', nickname: '', password: '', confirmPassword: '' };

export type AuthErrorField = keyof AuthForm | 'consent' | 'general';

/** Field → dictionary key of its message. */
export type AuthFieldErrors = Partial<Record<AuthErrorField, string>>;

const NICK_KEYS: Record<HandleProblem, string> = {
  required: 'auth.errRequired',
  length: 'auth.errNickLen',
  characters: 'auth.errNickChars',
  'dot-edge': 'auth.errNickDotEdge',
};

/** The main screen's check on submit; the result replaces every error the form showed before. */
export function validateAuthForm(
  form: AuthForm,
  context: { mode: AuthMode; step: LoginStep; consent: boolean },
): AuthFieldErrors {
  const errors: AuthFieldErrors = {};
  const registering = context.mode === 'register';
  if (form.email === '') errors.email = 'auth.errRequired';
  else if (!isEmail(form.email)) errors.email = 'auth.errInvalidEmail';

  if (registering) {
    if (form.username === '') errors.username = 'auth.errRequired';
    else if (form.username.length < NAME_MIN || form.username.length > NAME_MAX) errors.username = 'auth.errName';
    const nick = validateHandle(form.nickname);
    if (nick) errors.nickname = NICK_KEYS[nick];
  }

  if (registering || (context.mode === 'login' && context.step === 'password')) {
    if (form.password === '') errors.password = 'auth.errRequired';
    else if (form.password.length < PASSWORD_MIN) errors.password = 'auth.errMin8';
  }

  if (registering) {
    if (form.confirmPassword === '') errors.confirmPassword = 'auth.errRequired';
    else if (form.confirmPassword !== form.password) errors.confirmPassword = 'auth.errMismatch';
    if (!context.consent) errors.consent = 'auth.errConsent';
  }
  return errors;
}

/** 0 to 4: length 8, length 12, mixed case (Latin or Cyrillic), a digit or a symbol. */
export function passwordStrength(password: string): number {
  let score = 0;
  if (password.length >= 8) score++;
  if (password.length >= 12) score++;
  if (/[a-zа-яё]/u.test(password) && /[A-ZА-ЯЁ]/u.test(password)) score++;
  // Letters of any script are word characters here: a Cyrillic password is not all "symbols".
  if (/\d/u.test(password) || /[^\p{L}\p{N}\p{M}\p{Pc}\s]/u.test(password)) score++;
  return score;
}

const STRENGTH_LOOKS = [
  { color: '#fb7185', label: 'auth.strengthWeak' },
  { color: '#fb9a71', label: 'auth.strengthMeh' },
  { color: '#e0c75e', label: 'auth.strengthOk' },
  { color: '#a3d65f', label: 'auth.strengthStrong' },
] as const;

export const UNLIT_BAR = 'rgba(255,255,255,0.08)';

export interface StrengthLook {
  /** Colour of each of the four bars, first to last. */
  bars: string[];
  color: string;
  label: string;
  /** A score of 0 draws "Weak" in the muted text colour. */
  muted: boolean;
}

export function strengthLook(score: number): StrengthLook {
  const look = STRENGTH_LOOKS[Math.max(0, Math.min(3, score - 1))]!;
  return {
    bars: [1, 2, 3, 4].map((i) => (i <= score ? look.color : UNLIT_BAR)),
    color: look.color,
    label: look.label,
    muted: score === 0,
  };
}

/** The id of a field's input: "auth-" and the label, lower-cased, blanks runs turned into "-". */
export function fieldId(label: string): string {
  return `auth-${label.toLowerCase().replace(/\s+/gu, '-')}`;
}

/** A typed or pasted code as it may stand in the single code field: digits only, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/gu, '').slice(0, CODE_LENGTH);
}

/** The code with every blank removed when it is exactly six digits; otherwise null. */
export function completeCode(text: string): string | null {
  const code = text.replace(/\s/gu, '');
  return /^\d{6}$/u.test(code) ? code : null;
}

/** Seconds as "mm:ss". */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`;
}

// --- the six code cells --------------------------------------------------------------------------
// The code is kept as one string of up to six characters where a blank stands for an emptied cell
// in the middle, so deleting one digit never shifts the digits after it.

export function cellsOf(code: string): string[] {
  return Array.from({ length: CODE_LENGTH }, (_, i) => {
    const c = code[i] ?? '';
    return /\d/u.test(c) ? c : '';
  });
}

export function codeOf(cells: readonly string[]): string {
  return cells.map((c) => c || ' ').join('').replace(/\s+$/u, '');
}

export interface CellChange {
  code: string;
  /** The cell to focus afterwards. */
  focus: number;
}

/** Typing into cell `index`: its digits fill that cell and the ones after it. */
export function typeIntoCell(code: string, index: number, typed: string): CellChange {
  const cells = cellsOf(code);
  const digits = typed.replace(/\D/gu, '');
  if (digits === '') {
    cells[index] = '';
    return { code: codeOf(cells), focus: index };
  }
  let at = index;
  for (const digit of digits) {
    if (at >= CODE_LENGTH) break;
    cells[at++] = digit;
  }
  return { code: codeOf(cells), focus: Math.min(at, CODE_LENGTH - 1) };
}

/** A paste anywhere replaces the whole code with the first six digits of the text. */
export function pasteIntoCells(text: string): CellChange {
  const digits = codeDigits(text);
  return { code: digits, focus: Math.min(digits.length, CODE_LENGTH - 1) };
}

/** Backspace in cell `index`: clears it when filled, else clears and focuses the one before. */
export function backspaceCell(code: string, index: number): CellChange {
  const cells = cellsOf(code);
  if (cells[index]) {
    cells[index] = '';
    return { code: codeOf(cells), focus: index };
  }
  if (index === 0) return { code, focus: 0 };
  cells[index - 1] = '';
  return { code: codeOf(cells), focus: index - 1 };
}

/**
 * Whether a code is sent by itself: once six digits stand and nothing runs, a code not sent that
 * way before goes out; a shorter code forgets the remembered one, so retyping a digit sends again.
 */
export function autoSubmit(code: string, busy: boolean, lastSent: string): { submit: boolean; lastSent: string } {
  if (!/^\d{6}$/u.test(code)) return { submit: false, lastSent: '' };
  if (busy || code === lastSent) return { submit: false, lastSent };
  return { submit: true, lastSent: code };
}
