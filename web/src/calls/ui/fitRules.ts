// How many avatars fit, and where the small popovers go: measured sizes in, positions out.

/** Island avatars are 32 px with 6 px gaps; "+N" needs 42 px when not everyone fits. */
export function islandAvatarCount(width: number | null, people: number): number {
  if (width === null) return Math.min(5, people);
  const all = Math.max(1, Math.floor((width + 6) / 38));
  if (people <= all) return people;
  return Math.max(1, Math.floor((width - 42 + 6) / 38));
}

/** Dock avatars are 34 px with 7 px gaps; when they do not all fit, 50 px stay for "+N". */
export function dockAvatarCount(width: number | null, people: number): number {
  if (width === null) return Math.min(9, people);
  if (people * 34 + Math.max(0, people - 1) * 7 <= width) return people;
  return Math.min(people, Math.max(1, Math.floor((width - 50 - 8) / 41)));
}

export const VOLUME_MAX = 200;

export function clampVolume(value: number): number {
  if (!Number.isFinite(value)) return 100;
  return Math.min(VOLUME_MAX, Math.max(0, Math.round(value)));
}

/** The mute button toggles between silence and the last audible volume (100 when there was none). */
export function toggledVolume(current: number, lastAudible: number | null): number {
  if (current > 0) return 0;
  return lastAudible && lastAudible > 0 ? clampVolume(lastAudible) : 100;
}

export interface Rect { left: number; top: number; width: number; height: number }
export interface Viewport { width: number; height: number }

/** The participant popover: 252 px, centred under the avatar, 12 px inside the sides, kept on screen. */
export function participantPopoverPosition(avatar: Rect, view: Viewport): { left: number; top: number } {
  const width = 252;
  const centre = avatar.left + avatar.width / 2;
  const left = Math.min(Math.max(centre - width / 2, 12), Math.max(12, view.width - width - 12));
  const below = avatar.top + avatar.height + 12;
  const top = Math.max(12, Math.min(below, view.height - 236));
  return { left: Math.round(left), top: Math.round(top) };
}

/** The dock's volume popover: 224 px, 12 px below the avatar, its left edge 10 px inside the window. */
export function volumePopoverPosition(avatar: Rect, view: Viewport): { left: number; top: number } {
  const width = 224;
  const left = Math.min(Math.max(avatar.left, 10), Math.max(10, view.width - width - 10));
  return { left: Math.round(left), top: Math.round(avatar.top + avatar.height + 12) };
}
