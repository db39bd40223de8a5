// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { FriendInvitePageProps } from './types';
import { Placeholder } from './Placeholder';

export default function FriendInvitePage({ token }: FriendInvitePageProps) {
  return <Placeholder page="FriendInvitePage" values={{ token }} />;
}
