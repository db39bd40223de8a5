// The line under a server's name in the rail: who is online, in voice and active this week, or,
// on a quiet server, how many channels it has.

import { channelsOf, type Server } from '../core/records/server';
import { pluralKey } from '../i18n/plural';

type T = (key: string, values?: Record<string, unknown>) => string;

export function serverSubLine(server: Pick<Server, 'onlineCount' | 'voiceCount' | 'categories'> & { activeMembersWeek?: number }, t: T, language?: string): string {
  const parts: string[] = [];
  const active = server.activeMembersWeek ?? 0;
  if (server.onlineCount > 0) parts.push(t('serverSidebar.onlineCount', { count: server.onlineCount }));
  if (server.voiceCount > 0) parts.push(t('serverSidebar.voiceCount', { count: server.voiceCount }));
  if (active > 0) parts.push(t('serverSidebar.activeShort', { count: active }));
  if (parts.length > 0) return parts.join(' · ');
  const count = channelsOf(server as Server).length;
  return t(pluralKey('serverSidebar.channels', count, language), { count });
}
