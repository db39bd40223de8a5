// The audit log in the shell's main area: a request to show a member server's log selects that
// server and opens the log in place of its chat; the view is loaded the first time it shows.

import { lazy, Suspense, useEffect } from 'react';
import type { Server } from '../../core/records/server';
import { onAuditLogRequest } from '../../server/audit/openAuditLog';
import type { ShellState } from '../shell/state';
import type { Store } from '../shell/store';

const AuditLogView = lazy(() => import('../../server/audit/AuditLogView').then((m) => ({ default: m.AuditLogView })));

export function useAuditLogRequests(store: Store<ShellState>): void {
  useEffect(() => onAuditLogRequest((serverId) => {
    store.update((s) => {
      if (!s.servers.some((x) => x.id === serverId)) return s;
      return { ...s, nav: { ...s.nav, selectedServerId: serverId, showAudit: true, showFriends: false, activeDmUserId: null, previewServer: null }, messageFocus: null };
    });
  }), [store]);
}

export function AuditLogMain({ server, onMenuClick }: { server: Server; onMenuClick?: () => void }) {
  return (
    <Suspense fallback={null}>
      <AuditLogView server={server} {...(onMenuClick ? { onMenuClick } : {})} />
    </Suspense>
  );
}
