import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { Trans } from 'react-i18next';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { chooseLanguage } from './index';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLElement;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  container.remove();
});

it('renders markup in a text only through the given components, and values as plain text', () => {
  chooseLanguage('en');
  const root = createRoot(container);
  act(() => {
    root.render(
      <Trans
        i18nKey="telegramAuth.emailVerifySub"
        values={{ email: '<img src=x onerror=alert(1)>@example.com' }}
        components={{ mail: <strong /> }}
      />,
    );
  });
  expect(container.querySelector('img')).toBeNull();
  expect(container.querySelector('strong')?.textContent).toBe('<img src=x onerror=alert(1)>@example.com');
  expect(container.textContent).toBe(
    'We sent a code to <img src=x onerror=alert(1)>@example.com because this email is already used in Quorvale.',
  );
  act(() => root.unmount());
});
