const MEDIA_TAGS = new Set(['VIDEO', 'AUDIO', 'IMG', 'CANVAS', 'IFRAME', 'EMBED', 'OBJECT']);

/** Where full-window layers go: into the fullscreen element (so they stay visible), else the body. */
export function floatingLayerRoot(): HTMLElement {
  const full = document.fullscreenElement;
  return full instanceof HTMLElement && !MEDIA_TAGS.has(full.tagName) ? full : document.body;
}
