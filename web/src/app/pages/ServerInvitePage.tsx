// The server-invite page as the root mounts it; it starts loading the signed-in shell meanwhile.
import { ServerInvitePage as Page } from '../../invite/ServerInvitePage';
import type { ServerInvitePageProps } from './types';

const preloadShell = () => void import('../layout/AppLayout').catch(() => undefined);

export default function ServerInvitePage(props: ServerInvitePageProps) {
  return <Page {...props} preloadShell={preloadShell} />;
}
