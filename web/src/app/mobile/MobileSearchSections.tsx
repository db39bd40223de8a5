// The phone's search over its whole space, in place of the home list while text is typed: chats
// and people, messages, channels and servers in their sections, from the same matching and
// scoring as the desktop's search panel, with the people, servers and messages the service finds.

import { useMemo, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { conversationRows } from '../../conversations/conversationRows';
import type { DmConversation } from '../../core/records/people';
import type { User } from '../../core/records/user';
import { foundStatus, type FoundPerson } from '../../social/globalSearch';
import { SECTION_TITLES, searchView, type SearchItem, type SearchSpace, type SectionKey } from '../../social/globalSearchModel';
import { isQueryReady, queryTokens } from '../../social/searchMatch';
import { SearchResultRow } from '../../social/SearchResultRow';
import { useSearchRequests } from '../../social/useSearchRequests';
import type { ShellState } from '../shell/state';
import type { Store } from '../shell/store';
import styles from './Mobile.module.css';

export interface MobileSearchActions {
  openConversation(userId: string, user: User): void;
  previewServer(serverId: string): void;
  openServer(serverId: string): void;
  openChannel(channelId: string): void;
  focusMessage(messageId: string): void;
  clearQuery(): void;
}

function userOf(id: string, username: string, nickname: string, status: string, avatarUrl?: string): User {
  const user: User = { id, username, nickname, status, avatarColor: '', role: '' };
  if (avatarUrl) user.avatarUrl = avatarUrl;
  return user;
}
const userOfRow = (row: DmConversation) => userOf(row.otherUserId, row.username, row.nickname, row.status ?? 'offline', row.avatarUrl);
const userOfPerson = (p: FoundPerson) => userOf(p.id, p.username, p.nickname, foundStatus(p), p.avatarUrl);

/** Runs a found item: every choice clears the search text first. */
export function runSearchItem(item: SearchItem, act: MobileSearchActions): void {
  act.clearQuery();
  switch (item.kind) {
    case 'dm':
      act.openConversation(item.row.otherUserId, userOfRow(item.row));
      return;
    case 'globalUser':
      act.openConversation(item.person.id, userOfPerson(item.person));
      return;
    case 'server':
      act.openServer(item.server.id);
      return;
    case 'globalServer':
      act.previewServer(item.server.id);
      return;
    case 'channel':
      act.openChannel(item.channel.id);
      return;
    case 'message':
      if (item.scope === 'dm' && item.row) act.openConversation(item.row.otherUserId, userOfRow(item.row));
      else if (item.channel) act.openChannel(item.channel.id);
      act.focusMessage(item.message.id);
  }
}

export function MobileSearchSections({ store, currentUser, query, actions }: { store: Store<ShellState>; currentUser: User; query: string; actions: MobileSearchActions }) {
  const { t } = useTranslation();
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);
  const text = query.trim();
  const ready = isQueryReady(queryTokens(text));
  const answers = useSearchRequests(ready ? text : null);
  const rows = useMemo(() => conversationRows({
    conversations: state.conversations, dmMessages: state.dmMessages, dmUnreads: state.dmUnreads, friends: state.friends, users: state.users,
    currentUserId: currentUser.id, presenceOf: (id) => state.statuses[id]?.status ?? (state.onlineIds.has(id) ? 'online' : 'offline'),
  }), [state, currentUser.id]);
  const view = useMemo(() => {
    const space: SearchSpace = {
      currentUser, conversationRows: rows, friendUsers: state.friends, dmMessages: state.dmMessages, servers: state.servers,
      channelMessages: state.channelMessages, channelUnreads: state.channelUnreads, voiceOccupancy: state.voiceOccupancy, users: state.users,
      t: (key, values) => t(key, values ?? {}),
    };
    return searchView(space, { ready, query: text, found: answers.found, hits: answers.hits, filter: 'all' });
  }, [currentUser, rows, state, t, ready, text, answers.found, answers.hits]);
  const now = new Date();
  const mobileSearchResultCount = ready ? view.counts.all : 0;
  const rowsOf = (key: SectionKey) => (ready ? view.sections.find((s) => s.key === key)?.items ?? [] : []);
  const mobileSearchChatRows = rowsOf('chats');
  const mobileSearchMessageRows = rowsOf('messages');
  const mobileSearchChannelRows = rowsOf('channels');
  const mobileSearchServerRows = rowsOf('servers');
  const sections = ([
    ['chats', mobileSearchChatRows], ['messages', mobileSearchMessageRows], ['channels', mobileSearchChannelRows], ['servers', mobileSearchServerRows],
  ] as const).filter(([, items]) => items.length > 0).map(([key, items]) => ({ key, titleKey: SECTION_TITLES[key], items }));
  return (
    <div className={styles.scroll} data-region="mobile-search" data-result-count={mobileSearchResultCount}>
      {sections.map((section) => (
        <section key={section.key} className={styles.group} data-section={section.key}>
          <h3 className={styles.groupTitle}>
            <span>{t(section.titleKey)}</span>
            <span className={styles.groupCount}>{section.items.length >= 24 ? '24+' : section.items.length}</span>
          </h3>
          <ul className={styles.rows}>
            {section.items.map((item) => (
              <li key={item.id}>
                <SearchResultRow item={item} active={false} currentUserId={currentUser.id} now={now} onHover={() => undefined} onRun={() => runSearchItem(item, actions)} />
              </li>
            ))}
          </ul>
        </section>
      ))}
      {mobileSearchResultCount === 0 ? (
        answers.busy && ready ? (
          <p className={styles.empty} data-region="mobile-search-busy">{t('search.searching')}</p>
        ) : (
          <div className={styles.empty} data-region="mobile-search-empty">
            <strong>{t('homeMessenger.nothingFound')}</strong>
            <span>{t('homeMessenger.searchEmptyDesc')}</span>
          </div>
        )
      ) : null}
    </div>
  );
}
