// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { AdminPageProps } from './types';
import { Placeholder } from './Placeholder';

export default function AdminPage({ currentUser }: AdminPageProps) {
  return <Placeholder page="AdminPage" values={{ user: currentUser.id }} />;
}
