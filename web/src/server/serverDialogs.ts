// "Open a server's dialog", for any part of the client that offers one (the channel list's header,
// the rail's menu, the settings dialog's access tab): each dialog's own host in the shell listens
// for its kind and opens it for that server.

export type ServerDialogKind = 'settings' | 'roles' | 'bot';

export const OPEN_SERVER_DIALOG_EVENT = 'quorvale:open-server-dialog';

export interface ServerDialogRequest {
  kind: ServerDialogKind;
  serverId: string;
}

export function openServerDialog(kind: ServerDialogKind, serverId: string): void {
  window.dispatchEvent(new CustomEvent<ServerDialogRequest>(OPEN_SERVER_DIALOG_EVENT, { detail: { kind, serverId } }));
}

/** Listens for requests of one kind; returns the function that stops listening. */
export function onServerDialogRequest(kind: ServerDialogKind, open: (serverId: string) => void): () => void {
  const listener = (event: Event): void => {
    const detail = (event as CustomEvent<ServerDialogRequest>).detail;
    if (detail?.kind === kind && typeof detail.serverId === 'string') open(detail.serverId);
  };
  window.addEventListener(OPEN_SERVER_DIALOG_EVENT, listener);
  return () => window.removeEventListener(OPEN_SERVER_DIALOG_EVENT, listener);
}
