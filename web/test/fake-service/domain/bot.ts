// A server's one bot: its configuration as the service checks and stores it, and the developer
// gateway an outside program reaches with the bot's token. The token is handed out once; the
// service keeps only its digest, so no listing, log or later answer can give it back.

import { createHash } from 'node:crypto';
import { refuse, type Refusal } from './refusal';
import { token, type ServerRow, type Store } from '../store';

export const BOT_NAME_MAX = 32;
export const BOT_WELCOME_MAX = 500;
export const BOT_RULES_MAX = 2000;
export const BOT_INTENTS = ['SERVERS', 'CHANNELS', 'MESSAGES', 'REACTIONS', 'VOICE_STATES'] as const;

export interface BotConfigRow {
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

export interface BotDeveloperRow {
  applicationId: string;
  approvedIntents: string[];
  /** SHA-256 of the one token that works now. */
  tokenDigest: string;
}

export interface BotRow {
  serverId: string;
  config: BotConfigRow;
  developer?: BotDeveloperRow;
}

const FLAGS = ['moderationEnabled', 'moderateLinks', 'moderateInvites', 'moderateCaps', 'welcomeEnabled', 'autoRoleEnabled', 'commandsEnabled', 'musicEnabled'] as const;
const TEXTS = ['name', 'bannedWords', 'welcomeText', 'autoRoleId', 'rulesText', 'logChannelId'] as const;

/** The whole form as the client sends it, checked against the server's roles and channels. */
export function checkBotConfig(store: Store, server: ServerRow, body: Record<string, unknown>): BotConfigRow | Refusal {
  const bad = refuse(400, 'invalid request body');
  for (const key of FLAGS) if (typeof body[key] !== 'boolean') return bad;
  for (const key of TEXTS) if (typeof body[key] !== 'string') return bad;
  const config = Object.fromEntries([...FLAGS, ...TEXTS].map((k) => [k, body[k]])) as unknown as BotConfigRow;
  config.name = config.name.trim();
  if (config.name.length < 1 || [...config.name].length > BOT_NAME_MAX) return bad;
  if ([...config.welcomeText].length > BOT_WELCOME_MAX || [...config.rulesText].length > BOT_RULES_MAX) return bad;
  if (config.autoRoleId && !server.roles.some((r) => r.id === config.autoRoleId && r.name !== '@everyone')) return bad;
  if (config.logChannelId) {
    const channel = store.channels.get(config.logChannelId);
    if (!channel || channel.serverId !== server.id || channel.type !== 'text') return bad;
  }
  return config;
}

/** server id → its one bot, on this store. */
export function botsOf(store: Store): Map<string, BotRow> {
  return store.bots;
}

export function botOf(store: Store, server: ServerRow): BotRow | Refusal {
  return botsOf(store).get(server.id) ?? refuse(404, 'bot not found');
}

const digest = (value: string): string => createHash('sha256').update(value).digest('hex');

/** A fresh token for the bot's developer gateway; the one before stops working. */
export function issueBotToken(developer: BotDeveloperRow): string {
  const fresh = `qvb.${token(32)}`;
  developer.tokenDigest = digest(fresh);
  return fresh;
}

export function enableDeveloper(store: Store, bot: BotRow, requested: unknown): { developer: BotDeveloperRow; token: string } {
  const asked = Array.isArray(requested) ? requested.filter((x): x is string => typeof x === 'string') : [];
  const developer: BotDeveloperRow = bot.developer ?? { applicationId: store.id('app'), approvedIntents: [], tokenDigest: '' };
  developer.approvedIntents = BOT_INTENTS.filter((intent) => asked.includes(intent));
  bot.developer = developer;
  return { developer, token: issueBotToken(developer) };
}

/** Whether a token presented by an outside program is the bot's current one. */
export function botTokenValid(bot: BotRow, presented: string): boolean {
  return bot.developer !== undefined && bot.developer.tokenDigest !== '' && digest(presented) === bot.developer.tokenDigest;
}

export function developerJson(developer: BotDeveloperRow, gatewayUrl: string): Record<string, unknown> {
  return { gatewayUrl, applicationId: developer.applicationId, approvedIntents: developer.approvedIntents };
}
