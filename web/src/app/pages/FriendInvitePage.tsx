// The friend-invite page as the root mounts it.
import { FriendInvitePage as Page } from '../../invite/FriendInvitePage';
import type { FriendInvitePageProps } from './types';

export default function FriendInvitePage(props: FriendInvitePageProps) {
  return <Page {...props} />;
}
