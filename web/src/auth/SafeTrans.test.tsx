import { afterEach, expect, it } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { chooseLanguage } from '../i18n';
import { SafeTrans } from './SafeTrans';

afterEach(unmountRendered);

it.each([
  ['<i>x</i>@a.b'],
  ['<0>y</0>@a.b'],
  ['<img src=x onerror=alert(1)>@example.com'],
  ['a&b"c\'@d.e'],
  ['&lt;b&gt;@e.f'],
])('an address %s is shown as typed, inside the text\'s own markup only', (email) => {
  chooseLanguage('en');
  const { container } = renderInto(<SafeTrans i18nKey="telegramAuth.emailVerifySub" values={{ email }} components={{ mail: <strong /> }} />);
  expect(container.querySelectorAll('*').length).toBe(1);
  expect(container.querySelector('strong')?.textContent).toBe(email);
  expect(container.textContent).toBe(`We sent a code to ${email} because this email is already used in Quorvale.`);
});
