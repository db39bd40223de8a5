// The create-server dialog of the shell: opened from the rail and the welcome screen, loaded the
// first time it opens.

import { lazy, Suspense, useCallback, useState, type ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import { siteOrigin } from '../environment';

const CreateServerModal = lazy(() => import('../../server/create/CreateServerModal').then((m) => ({ default: m.CreateServerModal })));

export function useCreateServer(create: (name: string, color: string, username: string, isPublic: boolean) => Promise<Server>): { open: () => void; overlay: ReactNode } {
  const [shown, setShown] = useState(false);
  const open = useCallback(() => setShown(true), []);
  const close = useCallback(() => setShown(false), []);
  const overlay = shown ? (
    <Suspense fallback={null}>
      <CreateServerModal onClose={close} onCreate={create} siteOrigin={siteOrigin} />
    </Suspense>
  ) : null;
  return { open, overlay };
}
