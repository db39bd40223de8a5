// The phone's search over its whole space, in place of the home list while text is typed: chats
// and people, messages, channels and servers in their sections, from the same matching and
// scoring as the desktop's search panel, with the people, servers and messages the service finds.

import { useDeferredValue, useMemo, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { conversationRows } from '../../conversations/conversationRows';
import type { DmConversation } from '../../core/records/people';
import type { User } from '../../core/records/user';
import { foundStatus, type FoundPerson } from '../../social/globalSearch';
import { SECTION_TITLES, searchView, type MessageItem, type SearchItem, type SearchSpace, type SectionKey, type SectionLimits } from '../../social/globalSearchModel';
import { isQueryReady, queryTokens } from '../../social/searchMatch';
import { SearchResultRow } from '../../social/SearchResultRow';
import { useSearchRequests, type SearchDelays } from '../../social/useSearchRequests';
import type { ShellState } from '../shell/state';
import type { Store } from '../shell/store';
import styles from './Mobile.module.css';

/** Rows a section shows on the phone; one more found makes its count read "24+". */
export const MOBILE_SECTION_ROWS = 24;
const PHONE_LIMITS: SectionLimits = { recent: 0, chats: MOBILE_SECTION_ROWS + 1, messages: MOBILE_SECTION_ROWS + 1, channels: MOBILE_SECTION_ROWS + 1, servers: MOBILE_SECTION_ROWS + 1 };
/** The phone asks for messages a little later than the desktop panel: typing on glass is slower. */
export const PHONE_SEARCH_DELAYS: SearchDelays = { people: 240, messages: 420 };

/** A section's rows as shown, and its count with "+" once more were found. */
export function mobileSection<T>(items: readonly T[]): { rows: readonly T[]; count: string } {
  const more = items.length > MOBILE_SECTION_ROWS;
  return { rows: more ? items.slice(0, MOBILE_SECTION_ROWS) : items, count: more ? `${MOBILE_SECTION_ROWS}+` : String(items.length) };
}

export interface MobileSearchActions {
  /** Puts a found message into its conversation's or channel's list before that opens. */
  mergeMessage(item: MessageItem): void;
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
      act.mergeMessage(item);
      if (item.scope === 'dm' && item.row) act.openConversation(item.row.otherUserId, userOfRow(item.row));
      else if (item.channel) act.openChannel(item.channel.id);
      act.focusMessage(item.message.id);
  }
}

export function MobileSearchSections({ store, currentUser, query, actions }: { store: Store<ShellState>; currentUser: User; query: string; actions: MobileSearchActions }) {
  const { t } = useTranslation();
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);
  // Read deferred so the field keeps up with the finger while the sections are worked out.
  const text = useDeferredValue(query).trim();
  const ready = isQueryReady(queryTokens(text));
  const answers = useSearchRequests(ready ? text : null, undefined, PHONE_SEARCH_DELAYS);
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
    return searchView(space, { ready, query: text, found: answers.found, hits: answers.hits, filter: 'all', limits: PHONE_LIMITS });
  }, [currentUser, rows, state, t, ready, text, answers.found, answers.hits]);
  const now = new Date();
  const rowsOf = (key: SectionKey) => mobileSection(ready ? view.sections.find((s) => s.key === key)?.items ?? [] : []);
  const mobileSearchChatRows = rowsOf('chats');
  const mobileSearchMessageRows = rowsOf('messages');
  const mobileSearchChannelRows = rowsOf('channels');
  const mobileSearchServerRows = rowsOf('servers');
  const sections = ([
    ['chats', mobileSearchChatRows], ['messages', mobileSearchMessageRows], ['channels', mobileSearchChannelRows], ['servers', mobileSearchServerRows],
  ] as const).filter(([, section]) => section.rows.length > 0).map(([key, section]) => ({ key, titleKey: SECTION_TITLES[key], items: section.rows, count: section.count }));
  const mobileSearchResultCount = sections.reduce((sum, section) => sum + section.items.length, 0);
  return (
    <div className={styles.scroll} data-region="mobile-search" data-result-count={mobileSearchResultCount}>
      {sections.map((section) => (
        <section key={section.key} className={styles.group} data-section={section.key}>
          <h3 className={styles.groupTitle}>
            <span>{t(section.titleKey)}</span>
            <span className={styles.groupCount}>{section.count}</span>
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
