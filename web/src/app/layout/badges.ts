// Badge numbers as the sidebars show them.

/** "99+" above 99; nothing for zero. */
export function badgeText(count: number): string {
  if (!(count > 0)) return '';
  return count > 99 ? '99+' : String(Math.floor(count));
}

/** A server's unread total from the channel unread map. */
export function serverUnreads(channelIds: readonly string[], unreads: Readonly<Record<string, number>>): number {
  return channelIds.reduce((sum, id) => sum + (unreads[id] ?? 0), 0);
}
