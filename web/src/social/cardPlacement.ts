// Where the profile card opens: beside its anchor, kept 10 px inside the window's edges.

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
}

export interface Size {
  width: number;
  height: number;
}

const GAP = 10;
/** A card not yet measured counts as this big. */
export const UNMEASURED_CARD: Size = { width: 300, height: 320 };

/**
 * Right of the anchor; to its left when the right side would pass the window's edge. Level with
 * the anchor's top, moved up so the card ends 10 px above the window's bottom. Never nearer than
 * 10 px to the top or left edge.
 */
export function placeProfileCard(anchor: AnchorRect, card: Size | null, view: Size): { left: number; top: number } {
  const size = card && card.width > 0 && card.height > 0 ? card : UNMEASURED_CARD;
  let left = anchor.right + GAP;
  if (left + size.width > view.width - GAP) left = anchor.left - size.width - GAP;
  let top = anchor.top;
  if (top + size.height > view.height - GAP) top = view.height - GAP - size.height;
  return { left: Math.max(GAP, left), top: Math.max(GAP, top) };
}
