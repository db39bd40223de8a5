// What the phone's server and voice screens list, as plain values built from the shell's state:
// the member's servers with their unread totals, a server's channels split into text and voice
// rows, the faces a voice room shows, and the Russian counting words its fixed texts use.

import type { Channel, Server } from '../../core/records/server';
import { serverUnreadTotal } from '../../server/sidebarRules';
import { channelsOf, type VoiceParticipantEntry } from '../shell/state';

export interface MobileChannelRow {
  channel: Channel;
  participants: readonly VoiceParticipantEntry[];
  /** None for the channel on screen and for muted channels. */
  unread: number;
  /** The channel carries the live stream (someone shares a screen or a camera there). */
  live: boolean;
}

export interface Mutes {
  channelIds: ReadonlySet<string>;
  serverIds: ReadonlySet<string>;
}

/** Per-server unread totals, as the rail counts them. */
export function mobileUnreadServers(
  servers: readonly Server[],
  unreads: Readonly<Record<string, number>>,
  visibleChannelId: string | null,
  mutes: Mutes,
): Record<string, number> {
  const totals: Record<string, number> = {};
  for (const server of servers) {
    totals[server.id] = serverUnreadTotal(channelsOf(server).map((c) => c.id), unreads, {
      visibleChannelId, mutedChannelIds: mutes.channelIds, serverMuted: mutes.serverIds.has(server.id),
    });
  }
  return totals;
}

export function mobileServerChannelRows(
  server: Server,
  input: {
    unreads: Readonly<Record<string, number>>;
    occupancy: Readonly<Record<string, readonly VoiceParticipantEntry[]>>;
    visibleChannelId: string | null;
    mutedChannelIds: ReadonlySet<string>;
    liveChannelId: string | null;
  },
): MobileChannelRow[] {
  return channelsOf(server).map((channel) => {
    const quiet = channel.id === input.visibleChannelId || input.mutedChannelIds.has(channel.id);
    return {
      channel,
      participants: channel.type === 'voice' ? input.occupancy[channel.id] ?? [] : [],
      unread: quiet ? 0 : Math.max(0, input.unreads[channel.id] ?? 0),
      live: channel.id === input.liveChannelId,
    };
  });
}

/** The rows split as the server screen groups them: text channels, then voice rooms. */
export function splitChannelRows(rows: readonly MobileChannelRow[]): { mobileTextChannelRows: MobileChannelRow[]; mobileVoiceChannelRows: MobileChannelRow[] } {
  return {
    mobileTextChannelRows: rows.filter((r) => r.channel.type !== 'voice'),
    mobileVoiceChannelRows: rows.filter((r) => r.channel.type === 'voice'),
  };
}

/** "участник" for 1, 21…; "участника" for 2–4, 22–24…; "участников" otherwise and for 11–14. */
export function russianMembers(n: number): string {
  const tens = n % 100;
  const ones = n % 10;
  if (tens >= 11 && tens <= 14) return 'участников';
  if (ones === 1) return 'участник';
  if (ones >= 2 && ones <= 4) return 'участника';
  return 'участников';
}

/** The faces a voice room shows: at most five, the member first while in the call, and how many more. */
export function voiceFaces<P extends { userId: string }>(participants: readonly P[], meId: string, joined: boolean, limit = 5): { shown: P[]; more: number } {
  const mine = joined ? participants.filter((p) => p.userId === meId) : [];
  const ordered = [...mine, ...participants.filter((p) => !mine.includes(p))];
  return { shown: ordered.slice(0, limit), more: Math.max(0, ordered.length - limit) };
}

/** The home header folds once the list is scrolled past 40 px and unfolds again at 10 px or less. */
export function headerCollapsed(collapsed: boolean, scrollTop: number): boolean {
  return collapsed ? scrollTop > 10 : scrollTop > 40;
}

/** The hero's height before it was measured. */
export const HERO_HEIGHT_ASSUMED = 96;

/** The server screen's top bar looks scrolled once the list has moved past 60 % of the hero. */
export function serverTopBarScrolled(scrollTop: number, heroHeight: number | null): boolean {
  return scrollTop > 0.6 * (heroHeight ?? HERO_HEIGHT_ASSUMED);
}
