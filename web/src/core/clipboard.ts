// Writing text to the clipboard. The asynchronous clipboard is refused in some hosts (an embedding
// engine that does not grant it, a page without focus); the copy command on a selected, read-only
// text area still works there, so it is tried before giving up.

export interface ClipboardHost {
  writeText?: ((text: string) => Promise<void>) | undefined;
  document: Document;
}

function copyCommand(text: string, doc: Document): boolean {
  const area = doc.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.setAttribute('aria-hidden', 'true');
  // Off screen, so the member never sees it and the page does not scroll to it.
  area.style.cssText = 'position:fixed;top:0;left:-9999px;width:1px;height:1px;opacity:0';
  const focused = doc.activeElement as HTMLElement | null;
  doc.body.appendChild(area);
  try {
    area.focus({ preventScroll: true });
    area.select();
    area.setSelectionRange(0, text.length);
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
    focused?.focus?.({ preventScroll: true });
  }
}

/** True when the text reached the clipboard. */
export async function copyTextToClipboard(text: string, host: ClipboardHost = defaultHost()): Promise<boolean> {
  if (host.writeText) {
    try {
      await host.writeText(text);
      return true;
    } catch {
      // Refused: the copy command below may still be allowed.
    }
  }
  return copyCommand(text, host.document);
}

function defaultHost(): ClipboardHost {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  return { writeText: clipboard?.writeText ? (text) => clipboard.writeText(text) : undefined, document };
}
