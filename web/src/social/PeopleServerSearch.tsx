// The narrow layout's search for people and servers: a button in the server rail that opens a
// panel over the page. The text is sent a moment after the last change, cancelling the request
// before it; a person found opens the conversation, a server its preview.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ServerIcon, UserAvatar } from '../core/media';
import type { User } from '../core/records/user';
import { foundStatus, NO_RESULTS, SEARCH_DELAY_MS, searchPeopleAndServers, searchQueryOf, type FoundPerson, type GlobalSearchResult } from './globalSearch';
import styles from './People.module.css';

export interface PeopleServerSearchProps {
  onOpenConversation: (userId: string, user: User) => void;
  onPreviewServer: (serverId: string) => void;
  /** The service as the panel asks it. */
  search?: (q: string, signal: AbortSignal) => Promise<GlobalSearchResult>;
}

function userOf(person: FoundPerson): User {
  const user: User = { id: person.id, username: person.username, nickname: person.nickname, status: foundStatus(person), avatarColor: '', role: '' };
  if (person.avatarUrl) user.avatarUrl = person.avatarUrl;
  return user;
}

export function PeopleServerSearch({ onOpenConversation, onPreviewServer, search = searchPeopleAndServers }: PeopleServerSearchProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  // Null until the first answer for the current text.
  const [results, setResults] = useState<GlobalSearchResult | null>(null);
  const panel = useRef<HTMLDivElement | null>(null);
  const toggle = useRef<HTMLButtonElement | null>(null);

  const close = () => {
    setOpen(false);
    setText('');
    setResults(null);
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  const q = searchQueryOf(text);
  useEffect(() => {
    setResults(null);
    if (!open || q === null) return undefined;
    const abort = new AbortController();
    const timer = window.setTimeout(() => {
      void search(q, abort.signal).then((answer) => {
        if (!abort.signal.aborted) setResults(answer);
      });
    }, SEARCH_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
      abort.abort();
    };
  }, [open, q, search]);

  useEffect(() => {
    if (!open) return undefined;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (panel.current?.contains(target) || toggle.current?.contains(target))) return;
      closeRef.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const found = results ?? NO_RESULTS;
  const nothing = results !== null && found.users.length === 0 && found.servers.length === 0;
  return (
    <>
      <button ref={toggle} type="button" className={styles.searchToggle} onClick={() => (open ? close() : setOpen(true))} aria-label={t('search.placeholder')} aria-expanded={open} data-action="people-search">⌕</button>
      {open ? (
        <div ref={panel} className={styles.searchPanel} role="dialog" aria-label={t('search.placeholder')} data-region="people-search">
          <div className={styles.searchRow}>
            <input
              className={styles.field}
              value={text}
              onChange={(e) => setText(e.target.value)}
              placeholder={t('search.placeholder')}
              aria-label={t('search.placeholder')}
              autoCapitalize="off"
              spellCheck={false}
              autoFocus
            />
            <button type="button" className={styles.iconButton} onClick={close} aria-label={t('common.close')}>×</button>
          </div>
          {q !== null && results === null ? <p className={styles.note} data-region="people-search-busy">{t('search.searching')}</p> : null}
          {nothing ? <p className={styles.note}>{t('search.noResults')}</p> : null}
          {found.users.length > 0 ? (
            <section aria-label={t('search.people')} data-section="people">
              <h3 className={styles.cardLabel}>{t('search.people')}</h3>
              <ul className={styles.people}>
                {found.users.map((person) => (
                  <li key={person.id}>
                    <button type="button" className={styles.foundRow} onClick={() => { close(); onOpenConversation(person.id, userOf(person)); }} data-user={person.id}>
                      <span className={styles.avatarWrap}>
                        <UserAvatar userId={person.id} username={person.username} avatarUrl={person.avatarUrl ?? null} className={styles.avatar} />
                        {person.online ? <span className={styles.dot} data-status="online" /> : null}
                      </span>
                      <span className={styles.names}>
                        <strong>{person.username}</strong>
                        {person.nickname ? <span>@{person.nickname}</span> : null}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          {found.servers.length > 0 ? (
            <section aria-label={t('search.servers')} data-section="servers">
              <h3 className={styles.cardLabel}>{t('search.servers')}</h3>
              <ul className={styles.people}>
                {found.servers.map((server) => (
                  <li key={server.id}>
                    <button type="button" className={styles.foundRow} onClick={() => { close(); onPreviewServer(server.id); }} data-server={server.id}>
                      <span className={styles.avatarWrap}>
                        <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.avatar} />
                      </span>
                      <span className={styles.names}>
                        <strong>{server.name}</strong>
                        <span>@{server.username} · {t('search.membersCount', { count: server.memberCount })}</span>
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
        </div>
      ) : null}
    </>
  );
}
