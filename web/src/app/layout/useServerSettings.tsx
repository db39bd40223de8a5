// The server settings dialog of the shell: opened by a request for a server's settings (the channel
// list's header, the rail), loaded the first time it opens, and closed when its server is no
// longer the member's or no longer the one selected, since the shell's server operations act on
// the selected server.

import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import type { ServerActions } from '../../server/serverActions';
import { openAuditLog } from '../../server/audit/openAuditLog';
import { onServerDialogRequest, openServerDialog } from '../../server/serverDialogs';
import { siteOrigin } from '../environment';

const ServerSettingsModal = lazy(() => import('../../server/settings/ServerSettingsModal').then((m) => ({ default: m.ServerSettingsModal })));

export interface ServerSettingsInputs {
  servers: readonly Server[];
  selectedServerId: string | null;
  currentUser: User;
  friends: readonly User[];
  actions: ServerActions;
  /** Selects the server the dialog is asked for, unless it is the selected one already. */
  selectServer: (serverId: string) => void;
}

export function useServerSettings({ servers, selectedServerId, currentUser, friends, actions, selectServer }: ServerSettingsInputs): ReactNode {
  const [openFor, setOpenFor] = useState<string | null>(null);
  useEffect(() => onServerDialogRequest('settings', (serverId) => {
    selectServer(serverId);
    setOpenFor(serverId);
  }), [selectServer]);
  const close = useCallback(() => setOpenFor(null), []);
  const server = openFor !== null && openFor === selectedServerId ? servers.find((s) => s.id === openFor && !s.preview) : undefined;
  // Once shown, the dialog closes for good when its server goes away or another one is selected;
  // before that, the selection asked for may still be on its way.
  const shown = useRef(false);
  useEffect(() => {
    if (server) shown.current = true;
    else if (openFor !== null && shown.current) {
      shown.current = false;
      setOpenFor(null);
    }
    if (openFor === null) shown.current = false;
  }, [openFor, server]);
  if (!server) return null;
  return (
    <Suspense fallback={null}>
      <ServerSettingsModal
        server={server}
        currentUser={currentUser}
        friends={friends}
        siteOrigin={siteOrigin}
        onClose={close}
        onUpdateServerSettings={actions.handleUpdateServerSettings}
        onUploadIcon={(file, onProgress) => actions.handleServerIconChange(file, file.name, onProgress)}
        onCreateChannel={actions.handleCreateChannel}
        onUpdateChannel={actions.handleUpdateChannel}
        onDeleteChannel={actions.handleDeleteChannel}
        onLeaveServer={actions.handleLeaveServer}
        onDeleteServer={actions.handleDeleteServer}
        onOpenRoles={() => openServerDialog('roles', server.id)}
        onOpenAudit={() => openAuditLog(server.id)}
        onOpenBot={() => openServerDialog('bot', server.id)}
      />
    </Suspense>
  );
}
