import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { chooseLanguage } from '../i18n';
import type { User } from '../core/records/user';
import AuthPage from './AuthPage';
import TelegramEmailPrompt from './TelegramEmailPrompt';

// A stand-in for the service: each path answers from the table, or fails like a dropped connection.
type Answer = { status: number; body?: unknown } | 'network';
type Routes = Record<string, Answer | Answer[]>;

let container: HTMLElement;
let requests: Array<{ path: string; body: unknown }>;

function serve(routes: Routes) {
  const queues = new Map(Object.entries(routes).map(([k, v]) => [k, Array.isArray(v) ? [...v] : v]));
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input), location.href);
    const path = `${init?.method ?? 'GET'} ${url.pathname.replace(/^\/api/u, '')}`;
    requests.push({ path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
    const entry = queues.get(path);
    const answer = Array.isArray(entry) ? (entry.length > 1 ? entry.shift() : entry[0]) : entry;
    if (!answer) return new Response(JSON.stringify({ error: 'not found' }), { status: 404 });
    if (answer === 'network') throw new TypeError('Failed to fetch');
    return new Response(answer.body === undefined ? null : JSON.stringify(answer.body), {
      status: answer.status,
      headers: { 'Content-Type': 'application/json' },
    });
  });
}

const paths = () => requests.map((r) => r.path);

async function settle() {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

async function render(node: React.ReactNode) {
  const view = renderInto();
  container = view.container;
  await view.renderAsync(node);
  await settle();
}

function input(label: string): HTMLInputElement {
  const found = container.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`) ??
    container.querySelector<HTMLInputElement>(`#${CSS.escape([...container.querySelectorAll('label')].find((l) => l.textContent === label)?.htmlFor ?? 'none')}`);
  if (!found) throw new Error(`no field ${label}`);
  return found;
}

async function type(field: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function click(text: string) {
  // A submit button wins over a tab of the same name ("Log in").
  const buttons = [...container.querySelectorAll('button')].sort((a, b) => Number(b.type === 'submit') - Number(a.type === 'submit'));
  const button = buttons.find((b) => b.textContent?.trim() === text);
  if (!button) throw new Error(`no button ${text}`);
  await act(async () => button.click());
  await settle();
}

async function paste(field: HTMLInputElement, text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  await act(async () => field.dispatchEvent(event));
  await settle();
}

const user = (id: string, email: string) => ({ id, email, username: id, nickname: id, role: 'user' });

beforeEach(() => {
  chooseLanguage('en');
  history.replaceState(null, '', '/login');
  sessionStorage.clear();
  requests = [];
});

afterEach(unmountRendered);

async function toPasswordStep(email: string) {
  await type(input('Email'), email);
  await click('Continue');
  await type(input('Password'), 'wrong-password');
  await click('Log in');
}

describe('password login that fails', () => {
  it.each<[string, Answer, Answer | null, string | null, string]>([
    ['a refusal with another account\'s cookie present stays signed out', { status: 401, body: { error: 'invalid credentials' } },
      null, null, 'Invalid credentials'],
    ['a lost answer whose session is the typed account signs in', 'network', { status: 200, body: user('u1', 'Anna@Example.com') },
      'u1', ''],
    ['a lost answer with another account\'s session reports the failure', 'network', { status: 200, body: user('u2', 'boris@example.com') },
      null, 'The network did not respond. Check your connection and try again.'],
    ['a lost answer without a session reports the failure', 'network', { status: 401, body: { error: 'session expired' } },
      null, 'The network did not respond. Check your connection and try again.'],
  ])('%s', async (_name, login, session, signedIn, shownError) => {
    serve({
      'POST /auth/login/start': { status: 200, body: { passwordAvailable: true } },
      'POST /auth/login': login,
      'GET /me': session ?? { status: 200, body: user('u2', 'boris@example.com') },
    });
    const onSuccess = vi.fn<(u: User) => void>();
    await render(<AuthPage onSuccess={onSuccess} />);
    await toPasswordStep('anna@example.com');

    expect(onSuccess.mock.calls.map(([u]) => u.id)).toEqual(signedIn ? [signedIn] : []);
    expect(container.querySelector('[role="alert"]')?.textContent ?? '').toBe(shownError);
    // The session is asked only when no answer arrived.
    expect(paths().includes('GET /me')).toBe(login === 'network');
  });
});

describe('code screen', () => {
  it('shows an address full of markup as text', async () => {
    const email = '<svg/onload=alert(1)>@x.io';
    serve({ 'POST /auth/login/start': { status: 200, body: { passwordAvailable: false } } });
    await render(<AuthPage onSuccess={() => undefined} />);
    await type(input('Email'), email);
    await click('Continue');

    const line = container.querySelector('[data-testid="code-sent-to"]')!;
    expect(line.querySelector('svg')).toBeNull();
    expect(line.textContent).toBe(`We sent a 6-digit code to ${email}. Enter it below to activate your account.`);
  });

  it.each<[string, Answer, string, string]>([
    ['a resend that never left reports the failure', 'network', 'Resend the code',
      'The network did not respond. Check your connection and try again.'],
    ['a resend the service refused stays quiet', { status: 429, body: { error: 'rate limit exceeded' } }, 'Code sent', ''],
    ['a resend that arrived says so', { status: 200, body: {} }, 'Code sent', ''],
  ])('verification: %s', async (_name, resend, button, shownError) => {
    serve({
      'POST /auth/login/start': { status: 200, body: { passwordAvailable: true } },
      'POST /auth/login': { status: 403, body: { error: 'email not verified', emailVerified: false } },
      'POST /auth/resend-verification': resend,
    });
    await render(<AuthPage onSuccess={() => undefined} />);
    await toPasswordStep('anna@example.com');
    expect(container.querySelector('h1')?.textContent).toBe('Confirm your email');

    await click('Resend the code');
    const buttons = [...container.querySelectorAll('button')].map((b) => b.textContent?.trim());
    expect(buttons).toContain(button);
    expect(container.querySelector('[role="alert"]')?.textContent ?? '').toBe(shownError);
  });

  it('takes six digits typed with blanks and confirms them', async () => {
    serve({
      'POST /auth/login/start': { status: 200, body: { passwordAvailable: false } },
      'POST /auth/email-code/login': { status: 200, body: { user: user('u1', 'anna@example.com') } },
    });
    const onSuccess = vi.fn<(u: User) => void>();
    await render(<AuthPage onSuccess={onSuccess} />);
    await type(input('Email'), 'Anna@Example.com');
    await click('Continue');
    await type(input('Confirmation code'), '12 34 56');
    expect(input('Confirmation code').value).toBe('123456');
    await click('Confirm');

    expect(requests.find((r) => r.path === 'POST /auth/email-code/login')?.body).toEqual({ email: 'anna@example.com', code: '123456' });
    expect(onSuccess).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem('auth_cookie_present')).toBe('1');
    expect(sessionStorage.getItem('quorvale:celebration')).toBe('Welcome back!');
  });
});

describe('Telegram e-mail prompt code cells', () => {
  it('a paste fills every cell and is sent once; deleting and retyping a digit sends again', async () => {
    serve({
      'POST /me/telegram/email': [
        { status: 200, body: { verificationRequired: true, email: 'anna@example.com' } },
        { status: 400, body: { error: 'invalid token' } },
      ],
    });
    await render(<TelegramEmailPrompt onSaved={() => undefined} />);
    await type(input('Email address'), ' Anna@Example.com ');
    await click('Continue');
    await click('Yes, it is correct');

    const cells = () => [...container.querySelectorAll<HTMLInputElement>('input[aria-label^="Code from the email "]')];
    expect(cells().map((c) => c.getAttribute('aria-label'))).toEqual([1, 2, 3, 4, 5, 6].map((n) => `Code from the email ${n}`));
    await paste(cells()[3]!, 'Your code: 12-34 56, valid 10 min');
    expect(cells().map((c) => c.value).join('')).toBe('123456');
    const sent = () => requests.filter((r) => r.path === 'POST /me/telegram/email').map((r) => r.body);
    expect(sent()).toEqual([{ email: 'anna@example.com' }, { email: 'anna@example.com', code: '123456' }]);

    // The refused code stays; nothing is sent again until a digit changes.
    await settle();
    expect(sent()).toHaveLength(2);
    await act(async () => cells()[5]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true })));
    await settle();
    expect(sent()).toHaveLength(2);
    await type(cells()[5]!, '6');
    await settle();
    expect(sent()).toHaveLength(3);
  });
});
