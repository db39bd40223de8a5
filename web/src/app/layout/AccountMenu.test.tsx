import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { User } from '../../core/records/user';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import { AccountMenu, type AccountMenuProps } from './AccountMenu';

const me: User = { id: 'u1', username: 'ann', nickname: 'Ann', status: 'idle', customStatus: 'away', avatarColor: '#888', role: 'member' };
let view: Rendered;

beforeEach(() => {
  chooseLanguage('en');
  view = renderInto();
});
afterEach(unmountRendered);

function show(over: Partial<AccountMenuProps> = {}) {
  const props: AccountMenuProps = { user: me, trigger: { current: null }, onClose: vi.fn(), onSetStatus: vi.fn(async () => true), onLogout: vi.fn(), ...over };
  view.render(<AccountMenu {...props} />);
  return props;
}

const q = <T extends Element>(selector: string) => view.container.querySelector<T>(selector);
const type = (field: HTMLInputElement, value: string) => act(() => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
});
const submit = () => act(async () => {
  q<HTMLFormElement>('form')!.requestSubmit();
});

it('the custom status is saved with the current status; a refusal keeps the field as typed and the menu open', async () => {
  const refused = show({ onSetStatus: vi.fn(async () => false) });
  const field = q<HTMLInputElement>('[data-field="custom-status"]')!;
  expect(field.value).toBe('away');
  expect(field.maxLength).toBe(128);
  type(field, 'at the dentist');
  await submit();
  expect(refused.onSetStatus).toHaveBeenCalledWith('idle', 'at the dentist');
  expect(refused.onClose).not.toHaveBeenCalled();
  expect(q<HTMLInputElement>('[data-field="custom-status"]')!.value).toBe('at the dentist');

  const taken = show({ onSetStatus: vi.fn(async () => true) });
  await submit();
  expect(taken.onClose).toHaveBeenCalled();
});

it('choosing a status sends it without a custom status', () => {
  const props = show();
  act(() => q<HTMLButtonElement>('[data-choice="dnd"]')!.click());
  expect(props.onSetStatus).toHaveBeenCalledWith('dnd');
});

it('log out asks first: Cancel takes the question back, Log out signs out', () => {
  const props = show();
  act(() => q<HTMLButtonElement>('[data-action="logout"]')!.click());
  expect(q('[data-region="logout-confirm"]')!.textContent).toContain('Log out?');
  expect(props.onLogout).not.toHaveBeenCalled();
  act(() => q<HTMLButtonElement>('[data-action="logout-cancel"]')!.click());
  expect(q('[data-region="logout-confirm"]')).toBeNull();
  act(() => q<HTMLButtonElement>('[data-action="logout"]')!.click());
  act(() => q<HTMLButtonElement>('[data-action="logout-confirm"]')!.click());
  expect(props.onLogout).toHaveBeenCalledTimes(1);
});

it('the admin entry is offered to admins only', () => {
  show({ onOpenAdmin: vi.fn() });
  expect(q('[data-action="menu-admin"]')).toBeNull();
  show({ user: { ...me, role: 'admin' }, onOpenAdmin: vi.fn() });
  expect(q('[data-action="menu-admin"]')).not.toBeNull();
});
