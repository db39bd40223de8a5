// One row of the search panel, drawn by its kind: a person, a message, a channel or a server.

import { useTranslation } from 'react-i18next';
import { IconVolume } from '../brand/icons/Icons';
import { rowPreview, rowTime } from '../conversations/conversationRowText';
import { ServerIcon, UserAvatar } from '../core/media';
import { rowPresence, type SearchItem } from './globalSearchModel';
import styles from './GlobalSearch.module.css';

// The lists of the search panel give times the Russian way on either language.
const TIME_LOCALE = 'ru-RU';

function Presence({ status }: { status: string }) {
  return <span className={styles.dot} data-status={status} />;
}

export interface SearchResultRowProps {
  item: SearchItem;
  active: boolean;
  currentUserId: string;
  now: Date;
  onHover: () => void;
  onRun: () => void;
}

export function SearchResultRow({ item, active, currentUserId, now, onHover, onRun }: SearchResultRowProps) {
  const { t } = useTranslation();
  let leading: React.ReactNode;
  let primary: string;
  let secondary = '';
  let trailing: React.ReactNode = null;

  switch (item.kind) {
    case 'dm': {
      const { row } = item;
      const status = rowPresence(row.status, false);
      leading = (
        <span className={styles.avatarWrap}>
          <UserAvatar userId={row.otherUserId} username={row.username} avatarUrl={row.avatarUrl ?? null} className={styles.avatar} />
          <Presence status={status} />
        </span>
      );
      primary = row.nickname || row.username;
      secondary = row.isEmpty || (!row.preview && !row.lastMessageDeleted && !row.lastMessageHasAttachment) ? t(`homeMessenger.status.${status}`) : rowPreview(row, currentUserId, (k, v) => t(k, v ?? {}));
      trailing = <time className={styles.time}>{row.isEmpty ? '' : rowTime(row.lastMessageAt, now, TIME_LOCALE)}</time>;
      break;
    }
    case 'globalUser': {
      const { person } = item;
      const status = rowPresence(person.status, person.online);
      leading = (
        <span className={styles.avatarWrap}>
          <UserAvatar userId={person.id} username={person.username} avatarUrl={person.avatarUrl ?? null} className={styles.avatar} />
          <Presence status={status} />
        </span>
      );
      primary = person.nickname || person.username;
      secondary = person.nickname ? `@${person.nickname}` : t(`homeMessenger.status.${person.online ? 'online' : 'offline'}`);
      break;
    }
    case 'message': {
      if (item.scope === 'dm' && item.row) {
        leading = <span className={styles.avatarWrap}><UserAvatar userId={item.row.otherUserId} username={item.row.username} avatarUrl={item.row.avatarUrl ?? null} className={styles.avatar} /></span>;
        primary = item.row.nickname || item.row.username;
        secondary = item.text;
      } else {
        const server = item.server!;
        leading = <span className={styles.avatarWrap}><ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.avatar} /></span>;
        primary = `#${item.channel?.name ?? ''}`;
        secondary = item.author ? `${item.author}: ${item.text}` : item.text;
      }
      trailing = <time className={styles.time}>{rowTime(item.message.timestamp, now, TIME_LOCALE)}</time>;
      break;
    }
    case 'channel': {
      const voice = item.channel.type === 'voice';
      leading = <span className={styles.channelIcon} aria-hidden="true">{voice ? <IconVolume /> : '#'}</span>;
      primary = voice ? item.channel.name : `#${item.channel.name}`;
      secondary = [item.server.name, item.categoryName].filter(Boolean).join(' · ');
      trailing = item.unread > 0 ? <span className={styles.badge}>{item.unread > 99 ? '99+' : item.unread}</span> : null;
      break;
    }
    case 'server':
    case 'globalServer': {
      const { server } = item;
      leading = <span className={styles.avatarWrap}><ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.avatar} /></span>;
      primary = server.name;
      secondary = item.kind === 'server' ? t('search.yourServer') : `@${server.username} · ${t('search.membersCount', { count: server.memberCount })}`;
      break;
    }
  }

  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      className={styles.row}
      data-active={active || undefined}
      data-kind={item.kind}
      data-id={item.id}
      tabIndex={-1}
      // The field keeps the focus, so the keys still drive the list after a press.
      onMouseDown={(event) => event.preventDefault()}
      onMouseEnter={onHover}
      onMouseMove={active ? undefined : onHover}
      onClick={onRun}
    >
      {leading}
      <span className={styles.texts}>
        <span className={styles.primary}>{primary}</span>
        {secondary ? <span className={styles.secondary}>{secondary}</span> : null}
      </span>
      {trailing}
    </button>
  );
}
