// The server bot dialog of the shell: opened by a request for a server's 'bot' dialog (the server
// settings' access tab, the channel list's server tools), loaded the first time it opens.

import { lazy, Suspense, useCallback, useEffect, useState, type ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import { onServerDialogRequest } from '../../server/serverDialogs';

const ServerBotModal = lazy(() => import('../../server/bot/ServerBotModal').then((m) => ({ default: m.ServerBotModal })));

export function useServerBot(servers: readonly Server[]): ReactNode {
  const [serverId, setServerId] = useState<string | null>(null);
  useEffect(() => onServerDialogRequest('bot', setServerId), []);
  const close = useCallback(() => setServerId(null), []);
  // Only a member's own server has a bot to manage; a server that is gone closes the dialog.
  const server = serverId ? servers.find((s) => s.id === serverId && !s.preview) : undefined;
  // A request for a server that is not (or no longer) the member's is forgotten, so the dialog
  // never springs open later when such a server turns up.
  useEffect(() => {
    if (serverId && !server) setServerId(null);
  }, [serverId, server]);
  if (!server) return null;
  return (
    <Suspense fallback={null}>
      <ServerBotModal server={server} onClose={close} />
    </Suspense>
  );
}
