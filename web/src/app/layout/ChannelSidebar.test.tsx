import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Server } from '../../core/records/server';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import { ChannelSidebar } from './ChannelSidebar';

const NO_RIGHTS = { canManageRoles: false, canManageChannels: false, canViewAuditLog: false, canCreateInvites: false, canDeleteMessages: false, canPinMessages: false, canRecordVoice: false };

function server(changes: Partial<Server> = {}): Server {
  return {
    id: 's1', name: 'Club', username: 'club', isPublic: false, isMember: true, acronym: 'C', color: '#8b7bff', ownerId: 'owner',
    categories: [{ id: 'text', name: 'Text', channels: [{ id: 'c1', name: 'general', type: 'text', serverId: 's1', private: false, unreadCount: 0, canSendMessages: true, canJoinVoice: true, canSpeakVoice: true }] }],
    memberCount: 2, onlineCount: 1, voiceCount: 0, unreadCount: 0, ...NO_RIGHTS, ...changes,
  };
}

beforeEach(async () => {
  await chooseLanguage('en');
});
afterEach(unmountRendered);

it.each([
  ['the owner', 'owner', {}, true],
  ['a member who manages roles', 'm', { canManageRoles: true }, true],
  ['a member who manages channels', 'm', { canManageChannels: true }, true],
  ['a member who views the audit log', 'm', { canViewAuditLog: true }, true],
  ['a member who creates invites', 'm', { canCreateInvites: true }, true],
  ['a member with none of those rights', 'm', { canDeleteMessages: true, canPinMessages: true }, false],
  ['a visitor of a preview, whatever it says', 'owner', { preview: true }, false],
] as const)('the settings button is there for %s: %s', (_who, userId, changes, shown) => {
  const open = vi.fn();
  const view = renderInto(<ChannelSidebar server={server(changes)} selectedChannelId="c1" unreads={{}} onSelect={() => undefined} currentUserId={userId} onOpenServerSettings={open} />);
  const button = view.container.querySelector<HTMLButtonElement>('[data-action="open-server-settings"]');
  expect(button !== null).toBe(shown);
  button?.click();
  expect(open).toHaveBeenCalledTimes(shown ? 1 : 0);
});

it('offers no settings button where the shell gives no way to open them', () => {
  const view = renderInto(<ChannelSidebar server={server()} selectedChannelId="c1" unreads={{}} onSelect={() => undefined} currentUserId="owner" />);
  expect(view.container.querySelector('[data-action="open-server-settings"]')).toBeNull();
});

it('opens the server icon only when the server has one', () => {
  const without = renderInto(<ChannelSidebar server={server()} selectedChannelId="c1" unreads={{}} onSelect={() => undefined} />);
  expect(without.container.querySelector<HTMLButtonElement>('[data-action="open-server-icon"]')?.disabled).toBe(true);
  const withIcon = renderInto(<ChannelSidebar server={server({ iconUrl: '/uploads/icons/club.png' })} selectedChannelId="c1" unreads={{}} onSelect={() => undefined} />);
  const button = withIcon.container.querySelector<HTMLButtonElement>('[data-action="open-server-icon"]')!;
  expect(button.disabled).toBe(false);
  expect(button.getAttribute('aria-label')).toBe('Open server icon');
});
