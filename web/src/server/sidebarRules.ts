// What the sidebars count and how they word it: server unread totals, channel badges, who is
// shown under a voice channel, and the activity list's durations and counts.

export const VOICE_NAMES_MAX = 5;

/**
 * A server's badge number: nothing for a muted server; otherwise its channels' counts without the
 * channel on screen (it is being read) and without muted channels.
 */
export function serverUnreadTotal(
  channelIds: readonly string[],
  unreads: Readonly<Record<string, number>>,
  options: { visibleChannelId: string | null; mutedChannelIds?: ReadonlySet<string>; serverMuted?: boolean },
): number {
  if (options.serverMuted) return 0;
  let sum = 0;
  for (const id of channelIds) {
    if (id === options.visibleChannelId || options.mutedChannelIds?.has(id)) continue;
    const count = unreads[id] ?? 0;
    if (count > 0) sum += count;
  }
  return sum;
}

/** The channel row's badge count: the selected channel never shows one. */
export function channelBadgeCount(count: number | undefined, selected: boolean): number {
  return !selected && (count ?? 0) > 0 ? count! : 0;
}

export type VoiceRoster<P> = { kind: 'names'; participants: readonly P[] } | { kind: 'count'; count: number };

/** More than five people in a voice channel are shown as a count followed by "+". */
export function voiceRoster<P>(participants: readonly P[]): VoiceRoster<P> {
  return participants.length > VOICE_NAMES_MAX ? { kind: 'count', count: participants.length } : { kind: 'names', participants };
}

export type DurationUnit = 'minute' | 'hour' | 'day' | 'month';

/** Voice time as up to two parts, largest unit first; a zero second part is left out. */
export function voiceDuration(seconds: number): Array<{ unit: DurationUnit; value: number }> {
  const minutes = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) / 60));
  const parts = (a: DurationUnit, av: number, b: DurationUnit, bv: number) => (bv > 0 ? [{ unit: a, value: av }, { unit: b, value: bv }] : [{ unit: a, value: av }]);
  if (minutes < 60) return [{ unit: 'minute', value: minutes }];
  if (minutes < 24 * 60) return parts('hour', Math.floor(minutes / 60), 'minute', minutes % 60);
  const hours = Math.floor(minutes / 60);
  if (hours < 30 * 24) return parts('day', Math.floor(hours / 24), 'hour', hours % 24);
  const days = Math.floor(hours / 24);
  return parts('month', Math.floor(days / 30), 'day', days % 30);
}

export function messagesShort(count: number): string {
  return count >= 1000 ? '1000+' : String(Math.max(0, Math.floor(count)));
}

/**
 * The activity header's "online of total": the statistics' figures where the service gave them
 * (a real 0 included), else what the users list says.
 */
export function onlineOfTotal(
  stats: Readonly<Record<string, unknown>>,
  users: ReadonlyArray<{ status?: string | null | undefined }>,
): { online: number; total: number } {
  const given = (key: string) => {
    const value = stats[key];
    return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
  };
  return {
    online: given('onlineCount') ?? users.filter((u) => u.status && u.status !== 'offline').length,
    total: given('memberCount') ?? users.length,
  };
}
