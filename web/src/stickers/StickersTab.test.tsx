import { act } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import type { ImportSession, StickerLibrary } from './library';
import { StickersTab } from './StickersTab';

afterEach(() => {
  unmountRendered();
  vi.restoreAllMocks();
});

const SECRET = 'two-step 5ecret';
const flush = () => act(async () => {
  await settle();
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const press = (el: Element | null | undefined) => act(async () => {
  (el as HTMLElement).click();
  await settle();
});
const fill = (input: Element | null, value: string) => act(() => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input!.dispatchEvent(new Event('input', { bubbles: true }));
});
const submit = (input: Element | null) => act(async () => {
  (input as HTMLInputElement).form!.requestSubmit();
  await settle();
});

function fakeLibrary(first: ImportSession, password: () => Promise<ImportSession>): StickerLibrary {
  return {
    list: async () => [],
    remove: async () => undefined,
    startImport: async () => first,
    sendPhone: async (id) => ({ id, state: 'code' }),
    sendCode: async (id) => ({ id, state: 'password' }),
    sendPassword: vi.fn(password),
    importablePacks: async () => [],
    importPacks: async () => [],
    endImport: async () => undefined,
  };
}

it.each([
  ['javascript:alert(1)', null],
  ['http://t.me/login', null],
  ['tg://login?token=x', 'tg://login?token=x'],
  ['https://t.me/login/x', 'https://t.me/login/x'],
])('offers the login link %s as %s', async (qrUrl, href) => {
  const view = renderInto(<StickersTab library={fakeLibrary({ id: 's', state: 'qr', qrUrl }, async () => ({ id: 's' }))} />);
  await flush();
  await press(view.container.querySelector('[data-action="sticker-import-start"]'));
  await flush();
  expect(view.container.querySelector('[data-action="sticker-import-qr"]')?.getAttribute('href') ?? null).toBe(href);
});

it('empties the phone after its step and the password at once, refused or not, and never logs them', async () => {
  const log = vi.spyOn(console, 'log');
  const warn = vi.spyOn(console, 'warn');
  const error = vi.spyOn(console, 'error');
  const library = fakeLibrary({ id: 's', state: 'phone' }, async () => {
    throw new Error('invalid password');
  });
  const view = renderInto(<StickersTab library={library} />);
  await flush();
  await press(view.container.querySelector('[data-action="sticker-import-start"]'));
  await flush();
  const field = (name: string) => view.container.querySelector(`[data-field="${name}"]`) as HTMLInputElement | null;
  await fill(field('phone'), '8 999 000-00-00');
  await submit(field('phone'));
  await flush();
  expect(field('phone')).toBeNull();
  await fill(field('code'), ' 24680 ');
  await submit(field('code'));
  await flush();
  await fill(field('password'), SECRET);
  await act(async () => field('password')!.form!.requestSubmit());
  // Let go of as the request leaves, before any answer.
  expect(field('password')!.value).toBe('');
  await flush();
  expect(library.sendPassword).toHaveBeenCalledWith('s', SECRET);
  expect(view.container.querySelector('[data-region="stickers-message"]')?.textContent).toBe('invalid password');
  expect(field('password')!.value).toBe('');
  const everything = [view.container.innerHTML, ...[log, warn, error].flatMap((spy) => spy.mock.calls.flat().map(String))].join('\n');
  for (const secret of [SECRET, '+79990000000', '24680']) expect(everything).not.toContain(secret);
});
