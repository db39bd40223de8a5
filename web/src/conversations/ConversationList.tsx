// Home's list of direct conversations beside the open one: its head with the add button, the rows
// (presence, preview, time and the unread or read mark), and further pages by a button or by
// scrolling near the end. On the mobile layout the list or the open conversation stands alone.

import { useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode, type UIEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../core/media';
import { IconBell, IconBellOff } from '../brand/icons/Icons';
import type { DmConversation } from '../core/records/people';
import { rowLocale, rowMark, rowPreview, rowTime } from './conversationRowText';
import type { ConversationRowsInput } from './conversationRows';
import { useConversationRows, type DmMessagesStore, type ProbeController } from './useConversationRows';
import { chatRowKey, orderByPins, readPinned } from './pinnedChats';
import styles from './ConversationList.module.css';

/** Scrolling to within this many pixels of the list's end asks for the next page. */
export const LOAD_MORE_MARGIN_PX = 520;

export interface ConversationListProps {
  currentUserId: string;
  rows: readonly DmConversation[];
  activeUserId: string | null;
  hasMore: boolean;
  loading: boolean;
  loadingMore: boolean;
  onSelect: (row: DmConversation) => void;
  onLoadMore: () => void;
  /** Opens the friends dialog; without it the list has no add button. */
  onAddFriend?: () => void;
  /** Pending friend requests: the add button then opens them and carries the count. */
  friendRequestCount?: number;
  onOpenRequests?: () => void;
  /** Opens the navigation drawer (the mobile layout). */
  onMenu?: () => void;
  /** The phone's list: a search field over the rows, and rows whose keys are pinned. */
  search?: { text: string; onChange: (text: string) => void };
  pinnedKeys?: readonly string[];
  /** The list's heading; "Direct messages" unless given. */
  title?: string;
  /** The phone's rows carry a button that mutes or unmutes the conversation's notifications. */
  mute?: { userIds: ReadonlySet<string>; onToggle: (userId: string) => void };
}

export function ConversationList(props: ConversationListProps) {
  const { t, i18n } = useTranslation();
  const locale = rowLocale(i18n.language);
  const now = new Date();
  const body = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const nearEnd = () => {
    const el = body.current;
    if (!el) return;
    const { hasMore, loadingMore, onLoadMore } = latest.current;
    if (hasMore && !loadingMore && el.scrollHeight - el.scrollTop - el.clientHeight <= LOAD_MORE_MARGIN_PX) onLoadMore();
  };
  // A first page shorter than the list's height leaves nothing to scroll: it asks at once.
  useEffect(nearEnd, [props.rows.length, props.hasMore, props.loadingMore]);

  const requests = props.friendRequestCount ?? 0;
  const addLabel = requests > 0 ? t('homeMessenger.friendRequests', { count: requests }) : t('homeMessenger.addFriend');
  const onAdd = requests > 0 && props.onOpenRequests ? props.onOpenRequests : props.onAddFriend;

  return (
    <section className={styles.list} aria-label={t('homeMessenger.dms')} data-region="conversation-list">
      <header className={styles.head}>
        {props.onMenu ? <button type="button" className={styles.iconButton} onClick={props.onMenu} aria-label={t('chatArea.channels')} title={t('chatArea.channels')}>☰</button> : null}
        <h2 className={styles.title}>{props.title ?? t('homeMessenger.dms')}</h2>
        {onAdd ? (
          <button type="button" className={requests > 0 ? `${styles.add} ${styles.addHot}` : styles.add} onClick={onAdd} aria-label={addLabel} title={addLabel}>
            +{requests > 0 ? <span className={styles.count}>{requests > 99 ? '99+' : requests}</span> : null}
          </button>
        ) : null}
      </header>
      {props.search ? (
        <input
          type="search"
          className={styles.search}
          value={props.search.text}
          onChange={(e) => props.search?.onChange(e.target.value)}
          placeholder={t('homeMessenger.searchPlaceholder')}
          aria-label={t('homeMessenger.searchAria')}
          autoCapitalize="off"
          autoCorrect="off"
          data-region="chat-search"
        />
      ) : null}
      <div className={styles.body} ref={body} onScroll={(_: UIEvent) => nearEnd()}>
        {props.rows.length === 0 ? (
          props.loading ? (
            <p className={styles.note} data-region="conversations-loading">{t('homeMessenger.loadingChats')}</p>
          ) : (
            <div className={styles.empty} data-region="conversations-empty">
              <strong>{props.search?.text.trim() ? t('homeMessenger.nothingFound') : t('homeMessenger.noChatsTitle')}</strong>
              <p>{props.search?.text.trim() ? t('homeMessenger.searchEmptyDesc') : t('homeMessenger.noChatsDesc')}</p>
            </div>
          )
        ) : (
          <ul className={styles.rows}>
            {props.rows.map((row) => {
              const mark = rowMark(row, props.currentUserId);
              const status = row.status || 'offline';
              const name = row.nickname || row.username;
              const muted = props.mute?.userIds.has(row.otherUserId) ?? false;
              const muteLabel = `${t(muted ? 'homeMessenger.enableNotifications' : 'homeMessenger.muteNotifications')}: ${name}`;
              return (
                <li key={row.otherUserId} className={props.mute ? styles.rowItem : undefined} data-muted={muted ? 'true' : undefined}>
                  <button
                    type="button"
                    className={row.otherUserId === props.activeUserId ? `${styles.row} ${styles.active}` : styles.row}
                    aria-current={row.otherUserId === props.activeUserId ? 'true' : undefined}
                    onClick={() => props.onSelect(row)}
                    data-conversation={row.otherUserId}
                    data-empty={row.isEmpty ? 'true' : undefined}
                    data-pinned={props.pinnedKeys?.includes(chatRowKey(row.otherUserId)) ? 'true' : undefined}
                  >
                    <span className={styles.avatarWrap}>
                      <UserAvatar userId={row.otherUserId} username={row.username} avatarUrl={row.avatarUrl ?? null} className={styles.avatar} />
                      <span className={`${styles.dot} ${styles[`dot_${status}`] ?? ''}`} data-status={status} />
                    </span>
                    <span className={styles.text}>
                      <span className={styles.nameLine}>
                        <strong className={styles.name}>{name}</strong>
                        {status === 'online' ? <span className={styles.onlineDot} aria-hidden="true" /> : null}
                        <time className={styles.time}>{row.isEmpty ? '' : rowTime(row.lastMessageAt, now, locale)}</time>
                      </span>
                      <span className={styles.previewLine}>
                        <span className={row.unreadCount > 0 ? `${styles.preview} ${styles.unread}` : styles.preview} data-preview>{rowPreview(row, props.currentUserId, (k, o) => (o ? t(k, o) : t(k)))}</span>
                        {mark?.kind === 'unread' ? <span className={styles.badge} data-badge>{mark.text}</span> : null}
                        {mark?.kind === 'read' ? <span className={styles.check} role="img" aria-label={t('chatArea.msgRead')}>✓✓</span> : null}
                        {mark?.kind === 'sent' ? <span className={styles.check} role="img" aria-label={t('chatArea.msgSent')}>✓</span> : null}
                        {!mark && props.pinnedKeys?.includes(chatRowKey(row.otherUserId)) ? <span className={styles.pin} aria-hidden="true">📌</span> : null}
                      </span>
                    </span>
                  </button>
                  {props.mute ? (
                    <button type="button" className={styles.mute} onClick={() => props.mute?.onToggle(row.otherUserId)} aria-label={muteLabel} title={muteLabel} aria-pressed={muted} data-action="toggle-dm-mute">
                      {muted ? <IconBellOff size={16} /> : <IconBell size={16} />}
                    </button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
        {props.hasMore && props.rows.length > 0 ? (
          <button type="button" className={styles.more} onClick={props.onLoadMore} disabled={props.loadingMore} data-action="load-more-chats">
            {props.loadingMore ? t('homeMessenger.loadingMoreChats') : t('homeMessenger.loadMoreChats')}
          </button>
        ) : null}
      </div>
    </section>
  );
}

export interface HomeConversationListProps extends Omit<ConversationListProps, 'rows'> {
  store: DmMessagesStore;
  controller: ProbeController;
  rowsInput: Omit<ConversationRowsInput, 'dmMessages' | 'currentUserId'>;
  ready: boolean;
  /** The phone's list: searchable, pinned chats first. */
  mobile?: boolean;
  /** The search text when the phone's shell holds it (its search sections read it too). */
  query?: { text: string; onChange: (text: string) => void };
}

/** Whether a row answers the search text: its names or its preview hold it, ignoring case and "@". */
export function rowMatches(row: DmConversation, text: string): boolean {
  const needle = text.trim().replace(/^@/u, '').toLocaleLowerCase();
  if (!needle) return true;
  return [row.nickname, row.username, row.preview].some((field) => typeof field === 'string' && field.toLocaleLowerCase().includes(needle));
}

/** The list over the shell's state: its rows built here, friends without a conversation probed. */
export function HomeConversationList({ store, controller, rowsInput, ready, mobile, query: held, ...list }: HomeConversationListProps) {
  const { conversationRows } = useConversationRows(store, { ...rowsInput, currentUserId: list.currentUserId }, controller, ready);
  const [own, setOwn] = useState('');
  const text = held ? held.text : own;
  const setText = held ? held.onChange : setOwn;
  // Read deferred, so typing stays quick with a long list.
  const query = useDeferredValue(text);
  const [pinned] = useState(readPinned);
  const rows = useMemo(() => {
    if (!mobile) return conversationRows;
    const searching = query.trim() !== '';
    const mobileHomeChatRows = orderByPins(conversationRows.filter((row) => rowMatches(row, query)), (row) => chatRowKey(row.otherUserId), pinned, searching);
    return mobileHomeChatRows;
  }, [mobile, conversationRows, query, pinned]);
  if (!mobile) return <ConversationList {...list} rows={rows} />;
  // A search held by the phone's shell has its field in the shell's own header.
  return <ConversationList {...list} rows={rows} {...(held ? {} : { search: { text, onChange: setText } })} pinnedKeys={pinned} />;
}

/**
 * Home's two columns: the list beside a pane (the open conversation, or what home shows without
 * one). On the mobile layout only one of them: the pane while a conversation is open.
 */
export function HomeMessenger({ list, pane, narrow, conversationOpen }: { list: ReactNode; pane: ReactNode; narrow: boolean; conversationOpen: boolean }) {
  if (narrow) return <div className={styles.single} data-region="home-messenger">{conversationOpen ? pane : list}</div>;
  return (
    <div className={styles.messenger} data-region="home-messenger">
      {list}
      <div className={styles.pane}>{pane}</div>
    </div>
  );
}
