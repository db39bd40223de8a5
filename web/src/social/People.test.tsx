// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import type { FriendRequest } from '../core/records/people';
import type { User } from '../core/records/user';
import type { DmProfile } from '../conversations/dmCalls';
import { FriendModal, type FriendModalCalls, type FriendModalProps } from './FriendModal';
import { ProfileCard, type ProfileCardProps } from './ProfileCard';

let view: Rendered;
beforeEach(() => {
  view = renderInto();
});
afterEach(unmountRendered);

const request = (id: string, name: string): FriendRequest => ({ id, from: { id: `u-${id}`, username: name, nickname: name } });

function calls(over: Partial<FriendModalCalls> = {}): FriendModalCalls {
  return {
    search: async () => [], sendRequest: async () => undefined, requests: async () => [request('r1', 'cat')],
    accept: async () => undefined, decline: async () => undefined, inviteToken: async () => 'tok', resetInviteToken: async () => 'tok2',
    ...over,
  };
}

function modalProps(over: Partial<FriendModalProps>): FriendModalProps {
  return { initialTab: 'requests', incoming: null, calls: calls(), origin: 'https://q.example', onClose: () => undefined, onAccepted: () => undefined, showToast: () => undefined, ...over };
}

const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const names = () => [...view.container.querySelectorAll('[data-request] strong')].map((n) => n.textContent);

describe('FriendModal', () => {
  it('puts a live request first, once, beside the loaded ones', async () => {
    const stable = calls();
    await act(async () => view.render(<FriendModal {...modalProps({ calls: stable })} />));
    await flush();
    await act(async () => view.render(<FriendModal {...modalProps({ calls: stable, incoming: request('r2', 'dog') })} />));
    await act(async () => view.render(<FriendModal {...modalProps({ calls: stable, incoming: request('r1', 'cat') })} />));
    expect(names()).toEqual(['dog', 'cat']);
  });

  it('keeps a request whose accept failed, with the failure said; an accepted one goes to the shell', async () => {
    const toast = vi.fn();
    const accepted = vi.fn();
    let fail = true;
    const stable = calls({ accept: async () => { if (fail) throw new Error('invite not found'); } });
    await act(async () => view.render(<FriendModal {...modalProps({ calls: stable, showToast: toast, onAccepted: accepted })} />));
    await flush();
    const accept = () => (view.container.querySelector('[data-action="accept-friend"]') as HTMLButtonElement).click();
    await act(async () => accept());
    await flush();
    expect(names()).toEqual(['cat']);
    expect(toast).toHaveBeenCalledWith('invite not found', 'error');
    fail = false;
    await act(async () => accept());
    await flush();
    expect(names()).toEqual([]);
    expect(accepted).toHaveBeenCalledWith(expect.objectContaining({ id: 'u-r1', username: 'cat' }));
    expect(toast).toHaveBeenLastCalledWith('You are now friends!', 'success');
  });

  it.each([
    ['a decline', 'decline-friend', false, []],
    ['a failed decline', 'decline-friend', true, ['cat']],
  ] as const)('%s leaves %j listed', async (_name, action, fails, left) => {
    const stable = calls({ decline: async () => { if (fails) throw new Error('no'); } });
    await act(async () => view.render(<FriendModal {...modalProps({ calls: stable })} />));
    await flush();
    await act(async () => (view.container.querySelector(`[data-action="${action}"]`) as HTMLButtonElement).click());
    await flush();
    expect(names()).toEqual(left);
  });

  it('shows no link and no copy while the token is missing', async () => {
    await act(async () => view.render(<FriendModal {...modalProps({ calls: calls({ inviteToken: async () => null }) })} />));
    await flush();
    const section = view.container.querySelector('[data-region="friend-invite-link"]')!;
    expect(section.querySelector('[data-link]')).toBeNull();
    expect((section.querySelector('[data-action="copy-friend-link"]') as HTMLButtonElement).disabled).toBe(true);
    expect(section.textContent).not.toContain('/friend/');
  });
});

describe('ProfileCard', () => {
  const me = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '', role: '' } as User;
  const noop = () => undefined;
  function cardProps(userId: string, load: (id: string) => Promise<DmProfile>): ProfileCardProps {
    return {
      userId, currentUser: me, knownUsers: [], anchor: null, anchorRect: { left: 10, top: 10, right: 40 }, roleTag: undefined,
      onlineIds: new Set(), statuses: {}, isFriend: false, isBlocked: false, loadProfile: load, sendFriendRequest: async () => undefined,
      onClose: noop, onOpenConversation: noop, onBlock: noop, onUnblock: noop, showToast: noop,
    };
  }

  it('drops a late answer for the member it showed before', async () => {
    let answerA: (p: DmProfile) => void = noop;
    const load = (id: string) => (id === 'a' ? new Promise<DmProfile>((resolve) => { answerA = resolve; }) : Promise.resolve({ username: 'bea', bio: 'from b' }));
    await act(async () => view.render(<ProfileCard {...cardProps('a', load)} />));
    await act(async () => view.render(<ProfileCard {...cardProps('b', load)} />));
    await flush();
    await act(async () => answerA({ username: 'ada', bio: 'from a' }));
    await flush();
    const card = view.container.querySelector('[data-region="profile-card"]')!;
    expect(card.getAttribute('data-user')).toBe('b');
    expect(card.textContent).toContain('bea');
    expect(card.textContent).toContain('from b');
    expect(card.textContent).not.toContain('from a');
  });
});
