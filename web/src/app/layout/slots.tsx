// Regions whose own features come later (the chat timeline and composer, the
// activity sidebar) are mounted here with the props their
// features need, so each can be filled in without reshaping the frame.

import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandEmptyState } from '../../brand';
import type { Message } from '../../core/records/message';
import type { ActivityList, Channel, RoleTag, Server } from '../../core/records/server';
import type { StatusMap, User } from '../../core/records/user';
import { ActivitySidebar } from '../../server/ActivitySidebar';
import styles from './AppLayout.module.css';

export interface ChatAreaProps {
  server: Server;
  channel: Channel;
  messages: readonly Message[];
  typingNames: readonly string[];
  currentUser: User;
}

export interface ActivitySidebarProps {
  server: Server;
  activity: ActivityList;
  stats: Readonly<Record<string, unknown>>;
  roleTags: ReadonlyMap<string, RoleTag>;
  onlineIds: ReadonlySet<string>;
  users?: readonly User[];
  statuses?: StatusMap;
  collapsed?: boolean;
  onCollapsedChange?: (collapsed: boolean) => void;
  onRetry?: () => void;
}

function Quiet({ title, sub, region }: { title: string; sub?: string; region: string }) {
  return (
    <div className={styles.quiet} data-region={region}>
      <BrandEmptyState mood="listen" title={title} description={sub ?? ''} />
    </div>
  );
}

export function ChatAreaSlot({ channel, typingNames }: ChatAreaProps) {
  const { t } = useTranslation();
  return (
    <div className={styles.slot} data-region="chat" data-channel={channel.id}>
      <Quiet region="timeline" title={`# ${channel.name}`} sub={t('chat.toLatest')} />
      {typingNames.length > 0 ? <p className={styles.typing} data-region="typing">{typingNames.join(', ')}</p> : null}
    </div>
  );
}

export const ActivitySidebarSlot = memo(function ActivitySidebarSlot({ users, ...rest }: ActivitySidebarProps) {
  return <ActivitySidebar className={styles.aside} users={users ?? []} {...rest} />;
});
