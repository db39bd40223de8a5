// The requests the server settings dialog makes itself; the server-level changes go through the
// shell's callbacks. A seam for the dialog's tests.

import { api } from '../../core/api';
import { isObject } from '../../core/records/fields';
import type { ChannelOverride, Role } from '../../core/records/server';
import { normaliseOverrides } from './settingsRules';

export interface SettingsCalls {
  /** Rejects when the roles could not be read: that is not a server without roles. */
  roles: (serverId: string) => Promise<Role[]>;
  /** Rejects when the rules could not be read: that is not a channel without rules. */
  channelPermissions: (channelId: string) => Promise<ChannelOverride[]>;
  setChannelPermissions: (channelId: string, roleOverrides: ChannelOverride[]) => Promise<void>;
  inviteToken: (serverId: string) => Promise<string>;
  /** How many new invitations went out. */
  inviteFriends: (serverId: string, userIds: string[]) => Promise<number>;
}

export const settingsCalls: SettingsCalls = {
  roles: (id) => api.roles({ id }),
  channelPermissions: async (id) => normaliseOverrides(await api.channelPermissions({ id })),
  setChannelPermissions: (id, roleOverrides) => api.setChannelPermissions({ id, roleOverrides }),
  inviteToken: async (id) => (await api.createServerInvite({ id })).token,
  inviteFriends: async (id, userIds) => {
    const answer = await api.inviteFriends({ id, userIds });
    const sent = isObject(answer) ? Number(answer.sent) : 0;
    return Number.isFinite(sent) ? sent : 0;
  },
};

export const errorText = (error: unknown, fallback: string): string => (error instanceof Error && error.message ? error.message : fallback);
