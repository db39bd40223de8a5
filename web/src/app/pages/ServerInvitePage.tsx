// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { ServerInvitePageProps } from './types';
import { Placeholder } from './Placeholder';

export default function ServerInvitePage({ token }: ServerInvitePageProps) {
  return <Placeholder page="ServerInvitePage" values={{ token }} />;
}
