// The roles dialog of the shell: opened for a server by any part of the client that asks for it
// (the server settings' access tab), loaded the first time it opens. After every change the
// service took, the server list and the open server's role tags are read again.

import { lazy, Suspense, useCallback, useEffect, useState, type ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import { onServerDialogRequest } from '../../server/serverDialogs';

const ServerRolesModal = lazy(() => import('../../server/roles/ServerRolesModal').then((m) => ({ default: m.ServerRolesModal })));

export function useServerRoles(servers: readonly Server[], onChanged: (serverId: string) => void): ReactNode {
  const [serverId, setServerId] = useState<string | null>(null);
  useEffect(() => onServerDialogRequest('roles', setServerId), []);
  const close = useCallback(() => setServerId(null), []);
  const changed = useCallback(() => {
    if (serverId) onChanged(serverId);
  }, [serverId, onChanged]);
  // A server the member no longer holds has no dialog.
  const server = serverId ? servers.find((s) => s.id === serverId) : undefined;
  return server ? (
    <Suspense fallback={null}>
      <ServerRolesModal server={server} onClose={close} onChanged={changed} />
    </Suspense>
  ) : null;
}
