// Where the account menu floats: beside the avatar button that opened it, inside the window.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const EDGE = 8;
const GAP = 10;
const WIDTH = 236;
const MAX_HEIGHT = 430;

/**
 * The menu's box for a trigger and the window. Above the trigger when that leaves the edge free
 * at the top, otherwise below it; never closer than the edge to the window's bottom or sides.
 */
export function accountMenuBox(trigger: Box, contentHeight: number, windowWidth: number, windowHeight: number): Box & { maxHeight: number } {
  const width = Math.min(WIDTH, windowWidth - 2 * EDGE);
  const maxHeight = Math.min(MAX_HEIGHT, windowHeight - 2 * EDGE);
  const height = Math.min(contentHeight, maxHeight);
  const left = Math.max(EDGE, Math.min(trigger.left, windowWidth - width - EDGE));
  const above = trigger.top - GAP - height;
  const top = above >= EDGE ? above : Math.max(EDGE, Math.min(trigger.top + trigger.height + GAP, windowHeight - height - EDGE));
  return { left, top, width, height, maxHeight };
}
