import { Trans } from 'react-i18next';
import { afterEach, expect, it } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';
import { chooseLanguage } from './index';

afterEach(unmountRendered);

it('renders markup in a text only through the given components, and values as plain text', () => {
  chooseLanguage('en');
  const { container } = renderInto(
    <Trans
      i18nKey="telegramAuth.emailVerifySub"
      values={{ email: '<img src=x onerror=alert(1)>@example.com' }}
      components={{ mail: <strong /> }}
    />,
  );
  expect(container.querySelector('img')).toBeNull();
  expect(container.querySelector('strong')?.textContent).toBe('<img src=x onerror=alert(1)>@example.com');
  expect(container.textContent).toBe(
    'We sent a code to <img src=x onerror=alert(1)>@example.com because this email is already used in Quorvale.',
  );
});
