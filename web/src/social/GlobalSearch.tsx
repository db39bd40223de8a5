// The desktop search panel over everything the member can reach: chats and people, messages,
// channels and servers. A small trigger or Ctrl+F (Cmd+F on a Mac) opens it; the keyboard or the
// pointer runs a result, which closes it. The panel lives at the document's top level, and its
// contents exist only while it is open, so closing forgets the query, results and filter at once.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { IconSearch, IconX } from '../brand/icons/Icons';
import { conversationRows } from '../conversations/conversationRows';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import type { Server } from '../core/records/server';
import type { StatusMap, User } from '../core/records/user';
import type { VoiceParticipantEntry } from '../core/records/voice';
import { foundStatus, type FoundPerson } from './globalSearch';
import { searchView, type SearchFilter, type SearchItem, type SearchSpace } from './globalSearchModel';
import { isQueryReady, queryTokens } from './searchMatch';
import { SearchFilterTabs } from './SearchFilterTabs';
import { SearchResultRow } from './SearchResultRow';
import { useSearchRequests, type SearchRequests } from './useSearchRequests';
import styles from './GlobalSearch.module.css';

/** The part of the member's space the panel reads while it is open. */
export interface SearchSourceState {
  servers: readonly Server[];
  conversations: readonly DmConversation[];
  dmMessages: Readonly<Record<string, readonly Message[]>>;
  dmUnreads: Readonly<Record<string, number>>;
  channelMessages: Readonly<Record<string, readonly Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
  voiceOccupancy: Readonly<Record<string, readonly VoiceParticipantEntry[]>>;
  friends: readonly User[];
  users: readonly User[];
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
}

export interface SearchSource {
  get(): SearchSourceState;
  subscribe(listener: () => void): () => void;
}

export interface GlobalSearchProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Off on the mobile layout: neither the trigger nor the shortcut is there. */
  enabled: boolean;
  source: SearchSource;
  currentUser: User;
  onOpenConversation: (userId: string, user: User) => void;
  onPreviewServer: (serverId: string) => void;
  onOpenServer: (serverId: string) => void;
  /** The shell selects the server first when it is not the selected one. */
  onOpenChannel: (serverId: string, channelId: string) => void;
  /** The service as the panel asks it. */
  requests?: SearchRequests;
}

/** The shortcut the trigger names: the Command key on a Mac, Control elsewhere. */
export function shortcutLabel(platform: string): string {
  return platform.includes('Mac') ? 'Cmd+F' : 'Ctrl+F';
}

/** F with Command or Control, never with Alt. */
export function isSearchShortcut(event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  if (event.altKey || !(event.ctrlKey || event.metaKey)) return false;
  // The code names the key whatever the keyboard layout (a Russian layout types "а" there).
  return event.code === 'KeyF' || event.key.toLowerCase() === 'f';
}

export function GlobalSearch(props: GlobalSearchProps) {
  const { open, onOpenChange, enabled } = props;
  const { t } = useTranslation();
  const field = useRef<HTMLInputElement | null>(null);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const label = shortcutLabel(typeof navigator === 'undefined' ? '' : navigator.platform ?? '');

  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      // The page's own find bar would otherwise take the key.
      event.preventDefault();
      if (!open) {
        onOpenChange(true);
        return;
      }
      field.current?.focus();
      field.current?.select();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [enabled, open, onOpenChange]);

  // A narrow window has no panel: the phone's layout searches in its own lists.
  useEffect(() => {
    if (!enabled && open) onOpenChange(false);
  }, [enabled, open, onOpenChange]);

  return (
    <>
      {enabled ? (
        <button
          ref={trigger}
          type="button"
          className={styles.trigger}
          onClick={() => onOpenChange(!open)}
          title={label}
          aria-label={t('search.globalPlaceholder')}
          aria-expanded={open}
          data-action="global-search"
        >
          <IconSearch />
          <span className={styles.triggerText}>{t('search.globalPlaceholder')}</span>
          <kbd className={styles.kbd}>{label}</kbd>
        </button>
      ) : null}
      {createPortal(
        <div className={styles.layer} data-region="global-search-layer" data-open={open && enabled ? 'true' : 'false'}>
          {open && enabled ? <SearchPanel {...props} field={field} trigger={trigger} /> : null}
        </div>,
        document.body,
      )}
    </>
  );
}

function presenceIn(state: SearchSourceState) {
  return (id: string) => state.statuses[id]?.status ?? (state.onlineIds.has(id) ? 'online' : 'offline');
}

function userOfPerson(person: FoundPerson): User {
  const user: User = { id: person.id, username: person.username, nickname: person.nickname, status: foundStatus(person), avatarColor: '', role: '' };
  if (person.avatarUrl) user.avatarUrl = person.avatarUrl;
  return user;
}

function userOfRow(row: DmConversation): User {
  const user: User = { id: row.otherUserId, username: row.username, nickname: row.nickname, status: row.status ?? 'offline', avatarColor: '', role: '' };
  if (row.email) user.email = row.email;
  if (row.avatarUrl) user.avatarUrl = row.avatarUrl;
  return user;
}

type PanelProps = GlobalSearchProps & { field: React.RefObject<HTMLInputElement | null>; trigger: React.RefObject<HTMLButtonElement | null> };

function SearchPanel({ onOpenChange, source, currentUser, onOpenConversation, onPreviewServer, onOpenServer, onOpenChannel, requests, field, trigger }: PanelProps) {
  const { t } = useTranslation();
  const state = useSyncExternalStore(source.subscribe, source.get, source.get);
  const [text, setText] = useState('');
  const [filter, setFilter] = useState<SearchFilter>('all');
  const [active, setActive] = useState(0);
  const panel = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);

  const query = text.trim();
  const ready = isQueryReady(queryTokens(query));
  const answers = useSearchRequests(ready ? query : null, requests);

  const rows = useMemo(() => conversationRows({
    conversations: state.conversations, dmMessages: state.dmMessages, dmUnreads: state.dmUnreads, friends: state.friends,
    users: state.users, currentUserId: currentUser.id, presenceOf: presenceIn(state),
  }), [state, currentUser.id]);
  const view = useMemo(() => {
    const space: SearchSpace = {
      currentUser, conversationRows: rows, friendUsers: state.friends, dmMessages: state.dmMessages, servers: state.servers,
      channelMessages: state.channelMessages, channelUnreads: state.channelUnreads, voiceOccupancy: state.voiceOccupancy, users: state.users,
      t: (key, values) => t(key, values ?? {}),
    };
    return searchView(space, { ready, query, found: answers.found, hits: answers.hits, filter });
  }, [currentUser, rows, state, t, ready, query, answers.found, answers.hits, filter]);
  const items = useMemo(() => view.sections.flatMap((s) => s.items), [view]);
  const activeIndex = Math.min(active, Math.max(0, items.length - 1));

  const close = () => onOpenChange(false);
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    field.current?.focus();
  }, [field]);

  // A press anywhere outside the panel closes it (the trigger closes it by itself).
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (panel.current?.contains(target) || trigger.current?.contains(target))) return;
      closeRef.current();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [trigger]);

  // The active row stays in sight as the arrows move it.
  useEffect(() => {
    const row = list.current?.querySelector<HTMLElement>('[data-active]');
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [activeIndex, items]);

  const run = (item: SearchItem | undefined) => {
    if (!item) return;
    close();
    switch (item.kind) {
      case 'dm':
        onOpenConversation(item.row.otherUserId, userOfRow(item.row));
        break;
      case 'globalUser':
        onOpenConversation(item.person.id, userOfPerson(item.person));
        break;
      case 'server':
        onOpenServer(item.server.id);
        break;
      case 'globalServer':
        onPreviewServer(item.server.id);
        break;
      case 'channel':
        onOpenChannel(item.server.id, item.channel.id);
        break;
      case 'message':
        if (item.scope === 'dm' && item.row) onOpenConversation(item.row.otherUserId, userOfRow(item.row));
        else if (item.server && item.channel) onOpenChannel(item.server.id, item.channel.id);
        break;
    }
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive(Math.min(Math.max(activeIndex + step, 0), Math.max(0, items.length - 1)));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(items[activeIndex]);
    }
  };

  const changeText = (next: string) => {
    setText(next);
    setActive(0);
  };
  const changeFilter = (next: SearchFilter) => {
    setFilter(next);
    setActive(0);
  };

  let empty: string | null = null;
  if (items.length === 0) {
    if (!ready) empty = t('search.hint');
    else if (answers.busy) empty = t('search.searching');
    else empty = filter === 'all' ? t('homeMessenger.nothingFound') : t('search.noTypeResults');
  }
  const now = new Date();
  let index = 0;

  return (
    <div ref={panel} className={styles.panel} role="dialog" aria-label={t('search.globalPlaceholder')} data-region="global-search" data-busy={answers.busy || undefined}>
      <div className={styles.fieldRow}>
        <IconSearch />
        <input
          ref={field}
          className={styles.field}
          value={text}
          onChange={(e) => changeText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder={t('search.globalPlaceholder')}
          aria-label={t('search.globalPlaceholder')}
          aria-controls="global-search-results"
          autoComplete="off"
          spellCheck={false}
        />
        {answers.busy ? <span className={styles.spinner} role="status" aria-label={t('search.searching')} data-region="global-search-spinner" /> : null}
        {text ? (
          <button type="button" className={styles.iconButton} onClick={() => { changeText(''); field.current?.focus(); }} aria-label={t('search.clear')} title={t('search.clear')} data-action="search-clear"><IconX /></button>
        ) : (
          <button type="button" className={styles.iconButton} onClick={close} aria-label={t('common.close')} title={t('common.close')} data-action="search-close"><IconX /></button>
        )}
      </div>
      {ready ? <SearchFilterTabs filter={filter} counts={view.counts} onChange={changeFilter} /> : null}
      <div ref={list} id="global-search-results" className={styles.results} role="listbox" aria-label={t('search.globalPlaceholder')}>
        {view.sections.map((section) => (
          <section key={section.key} className={styles.section} data-section={section.key} aria-label={t(section.titleKey)}>
            <h3 className={styles.sectionTitle}>{t(section.titleKey)}</h3>
            {section.items.map((item) => {
              const at = index++;
              return (
                <SearchResultRow
                  key={item.id}
                  item={item}
                  active={at === activeIndex}
                  currentUserId={currentUser.id}
                  now={now}
                  onHover={() => setActive(at)}
                  onRun={() => run(item)}
                />
              );
            })}
          </section>
        ))}
        {empty ? <p className={styles.empty} data-region="global-search-empty">{empty}</p> : null}
      </div>
    </div>
  );
}
