// A server's bot over HTTP: its configuration and its developer gateway, for members who may
// manage roles (the owner among them). Every call checks that right first, so a member without it
// learns nothing, not even whether a bot exists.

import { botOf, botsOf, checkBotConfig, developerJson, enableDeveloper, issueBotToken } from '../domain/bot';
import { can, memberServer } from '../domain/servers';
import { answerRefusal, bodyOf, fail, isRefusal, json, type ApiAnswer, type ApiRequest, type Router } from '../router';
import type { ServerRow, UserRow } from '../store';

function managedServer(r: ApiRequest, user: UserRow): ServerRow | ApiAnswer {
  const server = memberServer(r.store, r.params.id!, user);
  if (isRefusal(server)) return answerRefusal(server);
  if (!can(server, user.id, 'canManageRoles')) return fail(403, 'not allowed to manage the bot');
  return server;
}

const isAnswer = (value: ServerRow | ApiAnswer): value is ApiAnswer => 'status' in value;

function gatewayUrl(r: ApiRequest): string {
  return `ws://${r.headers.host ?? '127.0.0.1'}/bot-gateway`;
}

export function botRoutes(router: Router): void {
  router.signedIn('GET', '/servers/:id/bot', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    const bot = botOf(r.store, server);
    return isRefusal(bot) ? answerRefusal(bot) : json(200, bot.config);
  });

  router.signedIn('POST', '/servers/:id/bot', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    // One bot a server: a second create is refused, never a silent overwrite of the first.
    if (botsOf(r.store).has(server.id)) return fail(409, 'invalid request');
    const config = checkBotConfig(r.store, server, bodyOf(r));
    if (isRefusal(config)) return answerRefusal(config);
    botsOf(r.store).set(server.id, { serverId: server.id, config });
    return json(201, config);
  });

  router.signedIn('PATCH', '/servers/:id/bot', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    const bot = botOf(r.store, server);
    if (isRefusal(bot)) return answerRefusal(bot);
    const config = checkBotConfig(r.store, server, bodyOf(r));
    if (isRefusal(config)) return answerRefusal(config);
    bot.config = config;
    return json(200, config);
  });

  router.signedIn('DELETE', '/servers/:id/bot', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    if (!botsOf(r.store).delete(server.id)) return fail(404, 'bot not found');
    return json(200, { ok: true });
  });

  router.signedIn('GET', '/servers/:id/bot/developer', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    const bot = botOf(r.store, server);
    if (isRefusal(bot)) return answerRefusal(bot);
    return bot.developer ? json(200, developerJson(bot.developer, gatewayUrl(r))) : fail(404, 'bot not found');
  });

  router.signedIn('POST', '/servers/:id/bot/developer', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    const bot = botOf(r.store, server);
    if (isRefusal(bot)) return answerRefusal(bot);
    const enabled = enableDeveloper(r.store, bot, bodyOf(r).intents);
    return json(200, { ...developerJson(enabled.developer, gatewayUrl(r)), token: enabled.token });
  });

  router.signedIn('POST', '/servers/:id/bot/developer/tokens', (r, user) => {
    const server = managedServer(r, user);
    if (isAnswer(server)) return server;
    const bot = botOf(r.store, server);
    if (isRefusal(bot)) return answerRefusal(bot);
    if (!bot.developer) return fail(404, 'bot not found');
    return json(200, { token: issueBotToken(bot.developer) });
  });
}
