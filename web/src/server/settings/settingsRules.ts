// What the server settings dialog derives: who may do what, the channel presets and the role rules
// each one writes, the quick scenarios, the three-way role access table, and the handle as typed
// and as sent. Pure functions, so the dialog's views only show and dispatch.

import type { ChannelOverride, ChannelType, Role, Server } from '../../core/records/server';
import { isServerHandle } from '../../social/publicHandle';

export interface SettingsRights {
  owner: boolean;
  manageChannels: boolean;
  manageRoles: boolean;
  viewAudit: boolean;
  invite: boolean;
  any: boolean;
}

export function settingsRights(server: Pick<Server, 'ownerId' | 'canManageChannels' | 'canManageRoles' | 'canViewAuditLog' | 'canCreateInvites'>, userId: string): SettingsRights {
  const owner = server.ownerId !== '' && server.ownerId === userId;
  const manageChannels = owner || server.canManageChannels;
  const manageRoles = owner || server.canManageRoles;
  const viewAudit = owner || server.canViewAuditLog;
  const invite = owner || server.canCreateInvites;
  return { owner, manageChannels, manageRoles, viewAudit, invite, any: manageChannels || manageRoles || viewAudit || invite };
}

export type SettingsTab = 'overview' | 'channels' | 'invites' | 'access';

export function settingsTabs(rights: SettingsRights): SettingsTab[] {
  return rights.invite ? ['overview', 'channels', 'invites', 'access'] : ['overview', 'channels', 'access'];
}

// --- presets -------------------------------------------------------------------------------------

export type PresetId = 'general' | 'announcements' | 'rules' | 'voiceLounge' | 'staff';
export type PresetIcon = 'message' | 'bell' | 'lock' | 'microphone';

export interface ChannelPreset {
  id: PresetId;
  type: ChannelType;
  private: boolean;
  icon: PresetIcon;
}

export const CHANNEL_PRESETS: readonly ChannelPreset[] = [
  { id: 'general', type: 'text', private: false, icon: 'message' },
  { id: 'announcements', type: 'text', private: false, icon: 'bell' },
  { id: 'rules', type: 'text', private: false, icon: 'lock' },
  { id: 'voiceLounge', type: 'voice', private: false, icon: 'microphone' },
  { id: 'staff', type: 'text', private: true, icon: 'lock' },
];

export function presetOf(id: PresetId): ChannelPreset {
  return CHANNEL_PRESETS.find((p) => p.id === id) ?? CHANNEL_PRESETS[0]!;
}

/** `serverSettings.channelPreset<Id>` followed by the part asked for. */
export function presetKey(id: PresetId, part: '' | 'Sub' | 'Name' | 'Summary' = ''): string {
  return `serverSettings.channelPreset${id.charAt(0).toUpperCase()}${id.slice(1)}${part}`;
}

// Presets that keep someone out write rules for the server's roles: made before the roles are
// known, they would write none and leave the channel open to all.
const RESTRICTING: ReadonlySet<PresetId> = new Set(['announcements', 'rules', 'staff']);

export function restrictsAccess(preset: PresetId, isPrivate: boolean): boolean {
  return isPrivate || RESTRICTING.has(preset);
}

// --- roles and overrides ---------------------------------------------------------------------------

export type RoleLike = Pick<Role, 'id' | 'name'> & Partial<Pick<Role, 'canManageRoles' | 'canManageChannels' | 'canViewAuditLog'>>;

export function isManagementRole(role: RoleLike): boolean {
  return role.name.trim().toLowerCase() === 'owner' || role.canManageRoles === true || role.canManageChannels === true || role.canViewAuditLog === true;
}

export const OVERRIDE_RIGHTS = ['canView', 'canSendMessages', 'canJoinVoice', 'canSpeakVoice'] as const;
export type OverrideRight = (typeof OVERRIDE_RIGHTS)[number];
export type Tristate = boolean | null;

export function channelRightsOf(type: ChannelType): readonly OverrideRight[] {
  return type === 'voice' ? ['canView', 'canJoinVoice', 'canSpeakVoice'] : ['canView', 'canSendMessages'];
}

function blank(roleId: string): ChannelOverride {
  return { roleId, canView: null, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null };
}

export function isEmptyOverride(o: ChannelOverride): boolean {
  return OVERRIDE_RIGHTS.every((right) => o[right] === null);
}

export function withoutEmpty(list: readonly ChannelOverride[]): ChannelOverride[] {
  return list.filter((o) => !isEmptyOverride(o));
}

const tristate = (value: unknown): Tristate => (typeof value === 'boolean' ? value : null);

/** The service's override list as the dialog keeps it: one entry per role, values true, false or null. */
export function normaliseOverrides(raw: unknown): ChannelOverride[] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const out: ChannelOverride[] = [];
  for (const entry of raw) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.roleId !== 'string' || e.roleId === '' || seen.has(e.roleId)) continue;
    seen.add(e.roleId);
    out.push({ roleId: e.roleId, canView: tristate(e.canView), canSendMessages: tristate(e.canSendMessages), canJoinVoice: tristate(e.canJoinVoice), canSpeakVoice: tristate(e.canSpeakVoice) });
  }
  return withoutEmpty(out);
}

/** The roles a preset picks for its who-sees list: the management roles for `staff`, else none. */
export function presetRoleSelection(preset: PresetId, roles: readonly RoleLike[]): string[] {
  return preset === 'staff' ? roles.filter(isManagementRole).map((r) => r.id) : [];
}

/** The rules a new channel is created with. */
export function creationOverrides(preset: PresetId, isPrivate: boolean, roles: readonly RoleLike[], selected: ReadonlySet<string>): ChannelOverride[] {
  if (isPrivate) return roles.map((r) => ({ ...blank(r.id), canView: selected.has(r.id) }));
  if (preset === 'announcements' || preset === 'rules') {
    return roles.filter((r) => !isManagementRole(r)).map((r) => ({ ...blank(r.id), canSendMessages: false }));
  }
  if (preset === 'staff') return withoutEmpty(roles.map((r) => ({ ...blank(r.id), canView: isManagementRole(r) })));
  return [];
}

export type QuickScenario = 'open' | 'staffOnly' | 'readOnly' | 'listenOnly';

export function quickScenariosFor(type: ChannelType): QuickScenario[] {
  return type === 'voice' ? ['open', 'staffOnly', 'listenOnly'] : ['open', 'staffOnly', 'readOnly'];
}

export const SCENARIO_KEYS: Record<QuickScenario, string> = {
  open: 'serverSettings.channelMakeOpen',
  staffOnly: 'serverSettings.channelMakeStaffOnly',
  readOnly: 'serverSettings.channelMakeReadOnly',
  listenOnly: 'serverSettings.channelMakeListenOnly',
};

/** A scenario over every loaded role: the new override list, and the privacy it sets (if any). */
export function applyScenario(scenario: QuickScenario, current: readonly ChannelOverride[], roles: readonly RoleLike[]): { overrides: ChannelOverride[]; private?: boolean } {
  const byRole = new Map(current.map((o) => [o.roleId, o]));
  const each = (change: (o: ChannelOverride, role: RoleLike) => ChannelOverride): ChannelOverride[] => {
    const changed = new Map(byRole);
    for (const role of roles) changed.set(role.id, change(byRole.get(role.id) ?? blank(role.id), role));
    return withoutEmpty([...changed.values()]);
  };
  switch (scenario) {
    case 'open':
      return { overrides: each((o) => blank(o.roleId)), private: false };
    case 'staffOnly':
      return { overrides: each((o, role) => ({ ...o, canView: isManagementRole(role) })), private: true };
    case 'readOnly':
      return { overrides: each((o, role) => ({ ...o, canView: null, canSendMessages: isManagementRole(role) ? null : false })) };
    case 'listenOnly':
      return { overrides: each((o, role) => ({ ...o, canView: null, canJoinVoice: null, canSpeakVoice: isManagementRole(role) ? null : false })) };
  }
}

/** One segment of the role access table pressed: that role's value for that right. */
export function setOverrideValue(current: readonly ChannelOverride[], roleId: string, right: OverrideRight, value: Tristate): ChannelOverride[] {
  const found = current.some((o) => o.roleId === roleId);
  const next = found ? current.map((o) => (o.roleId === roleId ? { ...o, [right]: value } : o)) : [...current, { ...blank(roleId), [right]: value }];
  return withoutEmpty(next);
}

export function overrideValue(current: readonly ChannelOverride[], roleId: string, right: OverrideRight): Tristate {
  return current.find((o) => o.roleId === roleId)?.[right] ?? null;
}

// --- overview --------------------------------------------------------------------------------------

export const NAME_LIMIT = 100;
export const HANDLE_LIMIT = 32;

/** The handle field after an edit: trimmed, one leading "@" dropped, lower case, a-z 0-9 _ only, 32 at most. */
export function sanitiseHandle(text: string): string {
  return text.trim().replace(/^@/u, '').toLowerCase().replace(/[^a-z0-9_]/gu, '').slice(0, HANDLE_LIMIT);
}

/** The server's handle as the field starts: its own when it has the server-handle form, else empty. */
export function handleDraftOf(username: string): string {
  const candidate = username.trim().replace(/^@/u, '').toLowerCase();
  return isServerHandle(candidate) ? candidate : '';
}

export type OverviewSave =
  | { ok: true; changes: { name: string; username?: string; isPublic: boolean } }
  | { ok: false; error: 'nameRequired' | 'handleFormat' };

/**
 * What a save sends. The handle goes only when its own field was edited: a handle the field could
 * not show (a dot in it, say) is otherwise kept as the service has it instead of being wiped by a
 * rename. An edited handle of one or two characters is the member's mistake, never an empty handle.
 */
export function overviewSave(draft: { name: string; handle: string; isPublic: boolean }, handleEdited: boolean): OverviewSave {
  const name = draft.name.trim();
  if (name === '') return { ok: false, error: 'nameRequired' };
  if (!handleEdited) return { ok: true, changes: { name, isPublic: draft.isPublic } };
  if (draft.handle !== '' && !isServerHandle(draft.handle)) return { ok: false, error: 'handleFormat' };
  return { ok: true, changes: { name, username: draft.handle, isPublic: draft.isPublic } };
}

// --- small helpers -----------------------------------------------------------------------------------

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/u;

/** A colour from the service, fit for an inline style only in its `#rrggbb` form. */
export function safeColour(value: unknown): string | undefined {
  return typeof value === 'string' && HEX_COLOUR.test(value) ? value : undefined;
}

/** The link an invite token is shared as, on the site the member is sent to. */
export function inviteLinkOf(siteOrigin: string, token: string): string {
  return `${siteOrigin.replace(/\/+$/u, '')}/invite/${encodeURIComponent(token)}`;
}
