// The gateway's test controls (/gateway/*): publish, drop, redeliver, withhold heartbeat answers,
// raw and RECONNECT frames, forgotten sessions, settings, and the frame log and open sockets.

import type { ConnectionTarget, GatewayHub, GatewaySettings, PublishOptions } from '../gateway/hub';
import { isJson, text, type Json } from '../gateway/protocol';
import { missing, ok, type ControlRoute } from './table';

function target(body: Json): ConnectionTarget {
  const out: ConnectionTarget = {};
  if (body.userId !== undefined) out.userId = body.userId as string;
  if (body.sessionId !== undefined) out.sessionId = body.sessionId as string;
  if (body.connectionId !== undefined) out.connectionId = body.connectionId as number;
  if (body.path !== undefined) out.path = body.path as string;
  return out;
}

function settingsOf(body: Json): Partial<GatewaySettings> {
  const out: Partial<GatewaySettings> = {};
  for (const key of ['heartbeatIntervalMs', 'heartbeatTimeoutMs', 'resumeTimeoutMs', 'detachGraceMs'] as const) {
    if (typeof body[key] === 'number' && (body[key] as number) > 0) out[key] = body[key] as number;
  }
  if (typeof body.resumeSupported === 'boolean') out.resumeSupported = body.resumeSupported;
  return out;
}

export function gatewayControls(gateway: GatewayHub): ControlRoute[] {
  return [
    { method: 'GET', path: '/gateway/frames', run: ({ query }) => ok(gateway.frames(Number(query.get('since') ?? 0), query.get('userId'))) },
    { method: 'GET', path: '/gateway/connections', run: () => ok(gateway.openConnections()) },
    {
      method: 'POST', path: '/gateway/publish', run: ({ body }) => {
        const options: PublishOptions = {};
        if (Array.isArray(body.toUserIds)) options.toUserIds = body.toUserIds.map(String);
        if (Array.isArray(body.exceptUserIds)) options.exceptUserIds = body.exceptUserIds.map(String);
        if (body.ephemeral === true) options.ephemeral = true;
        return ok(gateway.publish(text(body.scope), text(body.type), isJson(body.data) ? body.data : {}, options));
      },
    },
    {
      method: 'POST', path: '/gateway/drop', run: ({ body }) =>
        ok({ dropped: gateway.drop(target(body), typeof body.code === 'number' ? { code: body.code, reason: text(body.reason) } : undefined) }),
    },
    {
      method: 'POST', path: '/gateway/redeliver', run: ({ body }) => {
        const options: { newId: boolean; userId?: string } = { newId: body.newId === true };
        if (body.userId !== undefined) options.userId = body.userId as string;
        const done = gateway.redeliver(text(body.eventId), options);
        return done ? ok(done) : missing('event not found');
      },
    },
    {
      method: 'POST', path: '/gateway/acks', run: ({ body }) => {
        gateway.withholdAcks(typeof body.userId === 'string' ? body.userId : '*', body.withhold !== false);
        return ok();
      },
    },
    { method: 'POST', path: '/gateway/raw', run: ({ body }) => ok({ sent: gateway.sendRaw(target(body), typeof body.text === 'string' ? body.text : body.frame) }) },
    { method: 'POST', path: '/gateway/reconnect', run: ({ body }) => ok({ sent: gateway.askReconnect(target(body), text(body.reason) || 'CONNECTION_ROTATION') }) },
    {
      method: 'POST', path: '/gateway/invalidate', run: ({ body }) => {
        gateway.invalidate(body.userId === undefined ? undefined : (body.userId as string), body.live === true ? target(body) : null);
        return ok();
      },
    },
    {
      method: 'POST', path: '/gateway/settings', run: ({ body }) => {
        gateway.settings = { ...gateway.settings, ...settingsOf(body) };
        return ok(gateway.settings);
      },
    },
  ];
}
