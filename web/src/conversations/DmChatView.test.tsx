// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import { renderInto, unmountRendered, type Rendered } from '../core/testing/renderInto';
import type { User } from '../core/records/user';
import { DmChatView, type DmChatViewProps } from './DmChatView';
import { useProfileFor } from './DmProfilePanel';
import type { DmProfile } from './dmCalls';

let view: Rendered;
beforeEach(() => {
  view = renderInto();
});
afterEach(unmountRendered);

const me = { id: 'me', username: 'ann', nickname: '' } as User;
const bob = { id: 'bob', username: 'bob', nickname: 'bobby' } as User;

function props(over: Partial<DmChatViewProps>): DmChatViewProps {
  const noop = () => undefined;
  return {
    userId: 'bob', user: bob, presence: { status: 'online' }, messages: [], currentUser: me, isFriend: true,
    blockedByMe: false, blockedByThem: false, typing: false, historyLoaded: true, loadingMessages: false, hasMoreMessages: false,
    focus: null, callActive: false, onStartCall: noop, onLoadMore: async () => undefined, onSend: () => true, onRetry: noop,
    onEdit: async () => true, onDelete: noop, onClear: noop, onToggleReaction: noop, onTogglePin: noop, onTyping: noop,
    onSearch: async () => [], onLoadMoreMedia: async () => ({ messages: [], hasMore: false }), onBlock: noop, onUnblock: noop, onAddFriend: noop,
    ...over,
  };
}

describe('the blocked conversation', () => {
  it.each([
    ['I blocked them', { blockedByMe: true }, 'You have blocked this user.', true],
    ['they blocked me', { blockedByThem: true }, 'You cannot send messages to this user.', true],
    ['they blocked me during a running call', { blockedByThem: true, callActive: true }, 'You cannot send messages to this user.', false],
    ['no block', {}, null, false],
  ] as const)('%s', async (_, over, bar, callDisabled) => {
    await act(async () => view.render(<DmChatView {...props(over)} />));
    const blocked = view.container.querySelector('[data-region="dm-blocked"]');
    expect(blocked?.textContent?.includes(bar ?? '') ?? false).toBe(bar !== null);
    expect(view.container.querySelector('[data-testid="composer-input"]') === null).toBe(bar !== null);
    expect((view.container.querySelector('[data-action="start-call"]') as HTMLButtonElement).disabled).toBe(callDisabled);
  });
});

describe('the profile answer', () => {
  it('is kept only for the member the panel shows when it arrives', async () => {
    const answers = new Map<string, (p: DmProfile) => void>();
    const load = vi.fn((id: string) => new Promise<DmProfile>((resolve) => answers.set(id, resolve)));
    let seen: DmProfile | null = null;
    function Probe({ id }: { id: string }) {
      seen = useProfileFor(id, load).profile;
      return null;
    }
    await act(async () => view.render(<Probe id="bob" />));
    await act(async () => view.render(<Probe id="carol" />));
    await act(async () => answers.get('bob')!({ bio: 'bob bio' }));
    expect(seen).toBeNull();
    await act(async () => answers.get('carol')!({ bio: 'carol bio' }));
    expect(seen).toEqual({ bio: 'carol bio' });
  });
});
