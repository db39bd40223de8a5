// The panels under a channel's header: pinned messages, search in the channel, and who read a
// message of one's own.

import type { RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { useOpenProfile } from '../../social/ProfileOpener';
import { messagePreview } from '../preview';
import type { ReadersSummary } from './readers';
import styles from './Header.module.css';

export const PINS_PREVIEW = 150;
export const RESULT_PREVIEW = 120;
export const DEFAULT_AVATAR_COLOR = '#8b7bff';

const readTime = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });

function authorName(message: Message, usersById: ReadonlyMap<string, User>): string {
  return usersById.get(message.authorId)?.username || message.authorUsername || message.authorId.slice(0, 8);
}

export function PinsPanel({ pinned, loading, usersById, onJump }: { pinned: readonly Message[]; loading: boolean; usersById: ReadonlyMap<string, User>; onJump: (id: string) => void }) {
  const { t } = useTranslation();
  return (
    <section className={styles.panel} data-region="pins-panel" aria-label={t('chatArea.pinnedMessages')}>
      <div className={styles.panelHead}><h3 className={styles.panelTitle}>{t('chatArea.pinnedMessages')}</h3></div>
      {loading && pinned.length === 0 ? <p className={styles.note}>{t('chatArea.loadingPinned')}</p> : null}
      {!loading && pinned.length === 0 ? <p className={styles.note}>{t('chatArea.noPinned')}</p> : null}
      <ul className={styles.list}>
        {pinned.map((m) => (
          <li key={m.id}>
            <button type="button" className={styles.entry} onClick={() => onJump(m.id)} data-pinned={m.id} style={{ gridTemplateColumns: 'auto 1fr' }}>
              <strong>{authorName(m, usersById)}</strong>
              <span>{messagePreview(m, PINS_PREVIEW, (k) => t(k))}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export interface SearchPanelProps {
  query: string;
  setQuery: (query: string) => void;
  clear: () => void;
  results: readonly Message[];
  loading: boolean;
  nothingFound: boolean;
  input: RefObject<HTMLInputElement | null>;
  usersById: ReadonlyMap<string, User>;
  onOpenResult: (message: Message) => void;
}

export function SearchPanel(props: SearchPanelProps) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language === 'en' ? 'en-US' : 'ru-RU';
  return (
    <section className={styles.panel} role="search" data-region="search-panel">
      <div className={styles.panelHead}>
        <input
          ref={props.input}
          className={styles.input}
          value={props.query}
          onChange={(e) => props.setQuery(e.target.value)}
          placeholder={t('chatArea.searchInChannel')}
          aria-label={t('chatArea.searchInChannel')}
        />
        {props.query ? <button type="button" className={styles.tool} onClick={props.clear} aria-label={t('search.clear')}>×</button> : null}
      </div>
      {props.loading ? <p className={styles.note}>{t('chat.searching')}</p> : null}
      {props.nothingFound ? <p className={styles.note}>{t('chat.nothingFound')}</p> : null}
      <ul className={styles.list}>
        {props.results.map((m) => (
          <li key={m.id}>
            <button type="button" className={styles.entry} onClick={() => props.onOpenResult(m)} data-result={m.id}>
              <strong>{authorName(m, props.usersById)}</strong>
              <span>{messagePreview(m, RESULT_PREVIEW, (k) => t(k))}</span>
              <time dateTime={m.timestamp}>{new Date(m.timestamp).toLocaleDateString(locale)}</time>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The reason a summary gives no details, as the member reads it. */
export function unavailableText(t: (key: string, options?: Record<string, unknown>) => string, summary: ReadersSummary): string {
  switch (summary.reason) {
    case 'not_author': return t('chatArea.readersOwnOnly');
    case 'too_large': return t('chatArea.readersTooLarge', { count: summary.limit });
    case 'expired': return t('chatArea.readersExpired');
    case 'channel_type': return t('chatArea.readersTextOnly');
    default: return t('chatArea.readersUnavailable');
  }
}

export interface ReadersPanelProps {
  summary: ReadersSummary | undefined;
  loading: boolean;
  error: boolean;
  usersById: ReadonlyMap<string, User>;
  onProfileClick?: (userId: string) => void;
  onClose: () => void;
}

export function ReadersPanel(props: ReadersPanelProps) {
  const { t } = useTranslation();
  const openProfile = useOpenProfile();
  const { summary } = props;
  let body;
  if (props.error && !summary) body = <p className={styles.note}>{t('chatArea.readersFailed')}</p>;
  else if (!summary) body = <p className={styles.note}>{t('chatArea.readersLoading')}</p>;
  else if (!summary.available) body = <p className={styles.note} data-reason={summary.reason}>{unavailableText(t, summary)}</p>;
  else {
    body = (
      <>
        {props.loading ? <p className={styles.note}>{t('chatArea.readersLoading')}</p> : null}
        {summary.count > 0 ? <p className={styles.note} data-readers-count={summary.count}>{t('chatArea.readersCount', { count: summary.count })}</p> : null}
        {summary.readers.length === 0 && summary.count === 0 ? <p className={styles.note}>{t('chatArea.readersEmpty')}</p> : (
          <ul className={styles.list}>
            {summary.readers.map((reader) => {
              const user = props.usersById.get(reader.id);
              const at = new Date(reader.readAt);
              return (
                <li key={reader.id}>
                  <button type="button" className={styles.entry} onClick={(e) => (props.onProfileClick ? props.onProfileClick(reader.id) : openProfile(reader.id, e.currentTarget))} data-reader={reader.id}>
                    <span className={styles.readerAvatar}>
                      <UserAvatar userId={reader.id} username={reader.username} avatarUrl={reader.avatarUrl ?? user?.avatarUrl ?? null} color={user?.avatarColor ?? DEFAULT_AVATAR_COLOR} />
                    </span>
                    <span className={styles.readerName}>
                      <strong>{reader.username}</strong>
                      {reader.nickname ? <small>@{reader.nickname}</small> : null}
                    </span>
                    <time dateTime={reader.readAt}>{Number.isNaN(at.getTime()) ? '' : readTime.format(at)}</time>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {summary.truncated ? <p className={styles.footnote} data-region="readers-truncated">{t('chatArea.readersTruncated')}</p> : null}
      </>
    );
  }
  return (
    <section className={styles.panel} data-region="readers-panel" aria-label={t('chatArea.readBy')}>
      <div className={styles.panelHead}>
        <h3 className={styles.panelTitle}>{t('chatArea.readBy')}</h3>
        <button type="button" className={styles.tool} onClick={props.onClose}>{t('chatArea.cancel')}</button>
      </div>
      {body}
    </section>
  );
}

/** Under one's own message: up to six faces of its readers and how many read it. */
export function ReadersStrip({ summary, label, usersById, onOpen }: { summary: ReadersSummary; label: string; usersById: ReadonlyMap<string, User>; onOpen: () => void }) {
  const faces = summary.readers.slice(0, 6);
  return (
    <button type="button" className={styles.strip} onClick={onOpen} data-region="readers-strip" data-readers-count={summary.count}>
      <span className={styles.stripFaces} aria-hidden="true">
        {faces.map((r) => (
          <span key={r.id} className={styles.stripFace}>
            <UserAvatar userId={r.id} username={r.username} avatarUrl={r.avatarUrl ?? usersById.get(r.id)?.avatarUrl ?? null} color={usersById.get(r.id)?.avatarColor ?? DEFAULT_AVATAR_COLOR} />
          </span>
        ))}
        {summary.count > 6 ? <span className={styles.stripMore}>6+</span> : null}
      </span>
      <span>{label}</span>
    </button>
  );
}
