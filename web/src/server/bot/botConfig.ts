// The bot's configuration as the dialog holds it: the fourteen fields the service stores, their
// defaults for a new bot in the current language, the field limits, and which roles and channels
// the choices offer.

import { bool, isObject, list, str } from '../../core/records/fields';
import { isSystemRoleName, type Role, type Server } from '../../core/records/server';

export interface BotConfig {
  name: string;
  moderationEnabled: boolean;
  bannedWords: string;
  moderateLinks: boolean;
  moderateInvites: boolean;
  moderateCaps: boolean;
  welcomeEnabled: boolean;
  welcomeText: string;
  autoRoleEnabled: boolean;
  autoRoleId: string;
  commandsEnabled: boolean;
  rulesText: string;
  musicEnabled: boolean;
  logChannelId: string;
}

export interface BotDeveloper {
  gatewayUrl: string;
  applicationId: string;
  approvedIntents: string[];
}

export const BOT_NAME_LIMIT = 32;
export const WELCOME_LIMIT = 500;
export const RULES_LIMIT = 2000;

/** Asked for when the gateway is turned on, in this order. */
export const REQUESTED_INTENTS = ['SERVERS', 'CHANNELS', 'MESSAGES', 'REACTIONS', 'VOICE_STATES'] as const;

type Translate = (key: string) => string;

export function defaultBotConfig(t: Translate): BotConfig {
  return {
    name: t('serverBot.defaultName'),
    moderationEnabled: false,
    bannedWords: '',
    moderateLinks: false,
    moderateInvites: false,
    moderateCaps: false,
    welcomeEnabled: true,
    welcomeText: t('serverBot.defaultWelcome'),
    autoRoleEnabled: false,
    autoRoleId: '',
    commandsEnabled: true,
    rulesText: '',
    musicEnabled: false,
    logChannelId: '',
  };
}

/** The form's fields from a stored bot; anything else the answer carries is left out. */
export function botConfigFrom(raw: unknown, t: Translate): BotConfig {
  const d = defaultBotConfig(t);
  const r = isObject(raw) ? raw : {};
  return {
    name: str(r.name, d.name),
    moderationEnabled: bool(r.moderationEnabled),
    bannedWords: str(r.bannedWords),
    moderateLinks: bool(r.moderateLinks),
    moderateInvites: bool(r.moderateInvites),
    moderateCaps: bool(r.moderateCaps),
    welcomeEnabled: bool(r.welcomeEnabled),
    welcomeText: str(r.welcomeText),
    autoRoleEnabled: bool(r.autoRoleEnabled),
    autoRoleId: str(r.autoRoleId),
    commandsEnabled: bool(r.commandsEnabled),
    rulesText: str(r.rulesText),
    musicEnabled: bool(r.musicEnabled),
    logChannelId: str(r.logChannelId),
  };
}

export function botDeveloperFrom(raw: unknown): BotDeveloper {
  const r = isObject(raw) ? raw : {};
  return {
    gatewayUrl: str(r.gatewayUrl),
    applicationId: str(r.applicationId),
    approvedIntents: list(r.approvedIntents).filter((x): x is string => typeof x === 'string'),
  };
}

/** Cut by characters, not UTF-16 units, so an emoji at the limit is never split in half. */
export function clipText(value: string, limit: number): string {
  const chars = [...value];
  return chars.length > limit ? chars.slice(0, limit).join('') : value;
}

/** Roles the bot may hand out on join: never everyone's own role, nor the bot's, nor a built-in
 *  role — "Owner" on join would hand the server to whoever joins, and every member holds "Member". */
export function roleChoices(roles: readonly Role[]): Role[] {
  return roles.filter((r) => r.name !== '@everyone' && r.name !== 'Бот' && !isSystemRoleName(r.name));
}

/** The server's text channels of every category, as the log channel choice lists them. */
export function logChannelChoices(server: Server): Array<{ id: string; label: string }> {
  return server.categories.flatMap((c) => c.channels).filter((c) => c.type === 'text').map((c) => ({ id: c.id, label: `#${c.name}` }));
}
