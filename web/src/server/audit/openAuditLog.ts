// "Show this server's audit log", for any part of the client that offers it (the server settings'
// access tab, the channel list's server tools): the shell listens and puts the log in the main area.

export const OPEN_AUDIT_LOG_EVENT = 'quorvale:open-audit-log';

export function openAuditLog(serverId: string): void {
  window.dispatchEvent(new CustomEvent<{ serverId: string }>(OPEN_AUDIT_LOG_EVENT, { detail: { serverId } }));
}

/** Listens for requests; returns the function that stops listening. */
export function onAuditLogRequest(open: (serverId: string) => void): () => void {
  const listener = (event: Event): void => {
    const serverId = (event as CustomEvent<{ serverId?: unknown }>).detail?.serverId;
    if (typeof serverId === 'string' && serverId) open(serverId);
  };
  window.addEventListener(OPEN_AUDIT_LOG_EVENT, listener);
  return () => window.removeEventListener(OPEN_AUDIT_LOG_EVENT, listener);
}
