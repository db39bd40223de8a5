// The bot's requests. Only a 404 on reading the bot means "this server has no bot": any other
// failure is an error the dialog shows, so a server's existing bot is never mistaken for none and
// overwritten with the defaults.

import { api, defineCall, path, runCall } from '../../core/api';
import { ServiceError } from '../../core/http/errors';
import type { Role } from '../../core/records/server';
import { botConfigFrom, botDeveloperFrom, REQUESTED_INTENTS, type BotConfig, type BotDeveloper } from './botConfig';
import { isObject, str } from '../../core/records/fields';
import { translate } from '../../core/http/translate';

const t = (key: string): string => translate(key);
const NO_LIMIT = Number.POSITIVE_INFINITY;
const readFailure = { kind: 'error', fallback: 'apiErr.botGet' } as const;
const writeFailure = { kind: 'error', fallback: 'apiErr.botRequest' } as const;

const getBot = defineCall<{ id: string }, BotConfig>({
  method: 'GET', path: (a) => path`/servers/${a.id}/bot`, cache: 'no-store', timeoutMs: NO_LIMIT, failure: readFailure,
  answer: (json) => botConfigFrom(json, t),
});
const createBot = defineCall<{ id: string; config: BotConfig }, BotConfig>({
  method: 'POST', path: (a) => path`/servers/${a.id}/bot`, body: (a) => a.config, timeoutMs: NO_LIMIT, failure: writeFailure,
  answer: (json) => botConfigFrom(json, t),
});
const saveBot = defineCall<{ id: string; config: BotConfig }, BotConfig>({
  method: 'PATCH', path: (a) => path`/servers/${a.id}/bot`, body: (a) => a.config, timeoutMs: NO_LIMIT, failure: writeFailure,
  answer: (json) => botConfigFrom(json, t),
});
const deleteBot = defineCall<{ id: string }>({
  method: 'DELETE', path: (a) => path`/servers/${a.id}/bot`, timeoutMs: NO_LIMIT, failure: writeFailure,
});
const getDeveloper = defineCall<{ id: string }, BotDeveloper>({
  method: 'GET', path: (a) => path`/servers/${a.id}/bot/developer`, cache: 'no-store', timeoutMs: NO_LIMIT, failure: readFailure,
  answer: (json) => botDeveloperFrom(json),
});
const enableDeveloper = defineCall<{ id: string }, { developer: BotDeveloper; token: string }>({
  method: 'POST', path: (a) => path`/servers/${a.id}/bot/developer`, body: () => ({ intents: [...REQUESTED_INTENTS] }), timeoutMs: NO_LIMIT, failure: writeFailure,
  answer: (json) => ({ developer: botDeveloperFrom(json), token: isObject(json) ? str(json.token) : '' }),
});
const rotateToken = defineCall<{ id: string }, string>({
  method: 'POST', path: (a) => path`/servers/${a.id}/bot/developer/tokens`, timeoutMs: NO_LIMIT, failure: writeFailure,
  answer: (json) => (isObject(json) ? str(json.token) : ''),
});

const noneOn404 = async <R>(request: Promise<R>): Promise<R | null> => {
  try {
    return await request;
  } catch (failure) {
    if (failure instanceof ServiceError && failure.status === 404) return null;
    throw failure;
  }
};

export interface BotCalls {
  /** The stored bot, or null when the server has none; any other failure rejects. */
  bot: (serverId: string) => Promise<BotConfig | null>;
  create: (serverId: string, config: BotConfig) => Promise<BotConfig>;
  save: (serverId: string, config: BotConfig) => Promise<BotConfig>;
  remove: (serverId: string) => Promise<void>;
  /** The developer record, or null when the gateway is off. */
  developer: (serverId: string) => Promise<BotDeveloper | null>;
  enableGateway: (serverId: string) => Promise<{ developer: BotDeveloper; token: string }>;
  rotateToken: (serverId: string) => Promise<string>;
  roles: (serverId: string) => Promise<Role[]>;
}

export const botCalls: BotCalls = {
  bot: (id) => noneOn404(runCall(getBot, { id })),
  create: (id, config) => runCall(createBot, { id, config }),
  save: (id, config) => runCall(saveBot, { id, config }),
  remove: (id) => runCall(deleteBot, { id }),
  developer: (id) => noneOn404(runCall(getDeveloper, { id })),
  enableGateway: (id) => runCall(enableDeveloper, { id }),
  rotateToken: (id) => runCall(rotateToken, { id }),
  roles: (id) => api.roles({ id }).catch(() => []),
};
