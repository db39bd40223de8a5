// The strip along the left edge of a phone screen that belongs to the back gesture. The message
// swipe starts only outside it, so the two share this one width and no strip refuses both.
export const EDGE_BACK_PX = 42;
