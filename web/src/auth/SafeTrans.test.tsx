import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { chooseLanguage } from '../i18n';
import { SafeTrans } from './SafeTrans';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLElement;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
});
afterEach(() => container.remove());

it.each([
  ['<i>x</i>@a.b'],
  ['<0>y</0>@a.b'],
  ['<img src=x onerror=alert(1)>@example.com'],
  ['a&b"c\'@d.e'],
  ['&lt;b&gt;@e.f'],
])('an address %s is shown as typed, inside the text\'s own markup only', (email) => {
  chooseLanguage('en');
  const root = createRoot(container);
  act(() => root.render(<SafeTrans i18nKey="telegramAuth.emailVerifySub" values={{ email }} components={{ mail: <strong /> }} />));
  expect(container.querySelectorAll('*').length).toBe(1);
  expect(container.querySelector('strong')?.textContent).toBe(email);
  expect(container.textContent).toBe(`We sent a code to ${email} because this email is already used in Quorvale.`);
  act(() => root.unmount());
});
