// The phone's server screen: a top bar with back and the server's settings, a hero that opens the
// server sheet, and the channels in their text and voice groups. Without a server it lists the
// member's servers. Its Russian texts are fixed ones, in both languages.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ServerIcon } from '../../core/media';
import { IconArrowLeft, IconBell, IconBellOff, IconSliders, IconVolume } from '../../brand/icons/Icons';
import { badgeText } from '../layout/badges';
import type { MobileModel } from './mobileModel';
import { russianMembers, serverTopBarScrolled, type MobileChannelRow } from './mobileRows';
import styles from './Mobile.module.css';

function ChannelRow({ row, model }: { row: MobileChannelRow; model: MobileModel }) {
  const { t } = useTranslation();
  const { channel } = row;
  const voice = channel.type === 'voice';
  const muted = model.mutedChannelIds.has(channel.id);
  const muteLabel = `${t(muted ? 'homeMessenger.enableNotifications' : 'homeMessenger.muteNotifications')}: ${channel.name}`;
  const badge = muted ? '' : badgeText(row.unread);
  return (
    <li className={styles.tapRow}>
      <button type="button" className={styles.tapMain} onClick={() => model.onSelectChannel(channel.id)} data-channel={channel.id} data-channel-type={channel.type}>
        <span className={styles.channelIcon} data-occupied={voice && row.participants.length > 0 ? 'true' : undefined} data-live={row.live ? 'true' : undefined} aria-hidden="true">
          {voice ? <IconVolume size={16} /> : '#'}
        </span>
        <span className={styles.rowText}>
          <strong className={styles.rowName}>{voice ? channel.name : `# ${channel.name}`}</strong>
          {voice && row.participants.length > 0 ? <span className={styles.rowSub}>{`${row.participants.length} ${russianMembers(row.participants.length)}`}</span> : null}
        </span>
        {row.live ? <span className={styles.live}>LIVE</span> : null}
        {badge ? <span className={styles.badge} data-badge>{badge}</span> : null}
      </button>
      <button type="button" className={styles.rowAction} onClick={() => model.onToggleChannelMute(channel.id)} aria-label={muteLabel} title={muteLabel} aria-pressed={muted} data-action="toggle-channel-mute">
        {muted ? <IconBellOff size={16} /> : <IconBell size={16} />}
      </button>
    </li>
  );
}

function Group({ title, rows, model, kind }: { title: string; rows: readonly MobileChannelRow[]; model: MobileModel; kind: string }) {
  if (rows.length === 0) return null;
  return (
    <section className={styles.group} data-group={kind}>
      <h3 className={styles.groupTitle}><span>{title}</span><span className={styles.groupCount}>{rows.length}</span></h3>
      <ul className={styles.rows}>{rows.map((row) => <ChannelRow key={row.channel.id} row={row} model={model} />)}</ul>
    </section>
  );
}

/** The search field of the home and server screens; typing unfolds the home header. */
export function MobileSearchField({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  return (
    <input
      type="search"
      className={styles.search}
      value={model.query}
      onChange={(e) => {
        model.setQuery(e.target.value);
        model.setCollapsed(false);
      }}
      placeholder={t('homeMessenger.searchPlaceholder')}
      aria-label={t('homeMessenger.searchAria')}
      autoCapitalize="off"
      autoCorrect="off"
      spellCheck={false}
      data-region="chat-search"
    />
  );
}

/** Whether the channel list has moved past most of the hero, read once per frame while it scrolls. */
function useListScrolledPastHero(shown: boolean) {
  const list = useRef<HTMLDivElement>(null);
  const hero = useRef<HTMLButtonElement>(null);
  const [value, setValue] = useState(false);
  useEffect(() => {
    const element = list.current;
    if (!shown || !element) {
      setValue(false);
      return undefined;
    }
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setValue(serverTopBarScrolled(element.scrollTop, hero.current?.offsetHeight || null));
      });
    };
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      element.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(frame);
    };
  }, [shown]);
  return { list, hero, value };
}

export function MobileServerScreen({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const { server } = model;
  const searching = model.query.trim() !== '';
  const channelCount = model.mobileTextChannelRows.length + model.mobileVoiceChannelRows.length;
  const scrolled = useListScrolledPastHero(!searching && server !== null);
  return (
    <div className={styles.screen} data-screen="server" data-server={server?.id}>
      <header className={styles.topBar} data-scrolled={scrolled.value ? 'true' : undefined}>
        <button type="button" className={styles.iconButton} onClick={model.handleMobileChatBack} aria-label={t('common.back')} title={t('common.back')}>
          <IconArrowLeft size={20} />
        </button>
        {server ? <h1 className={styles.hiddenTitle}>{server.name}</h1> : <h1 className={styles.topTitle}>Серверы</h1>}
        <MobileSearchField model={model} />
        {model.peopleSearch}
        {server && model.onOpenServerSettings ? (
          <button type="button" className={styles.iconButton} onClick={model.onOpenServerSettings} aria-label={`${t('serverSettings.title')} (${channelCount})`} title={`${t('serverSettings.title')} (${channelCount})`} data-action="server-settings">
            <IconSliders size={18} />
          </button>
        ) : null}
      </header>
      {searching ? model.searchSections : (
      <div ref={scrolled.list} className={styles.scroll}>
        {server ? (
          <>
            <button ref={scrolled.hero} type="button" className={styles.hero} onClick={() => model.setSheet('server')} data-region="server-hero">
              <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.heroIcon} />
              <span className={styles.heroText}>
                <strong className={styles.heroName}>{server.name}</strong>
                <span className={styles.heroLine}>Добро пожаловать на вершину</span>
                <span className={styles.heroStats}>
                  <span>{`${server.memberCount} ${russianMembers(server.memberCount)}`}</span>
                  <span className={styles.online}>{`${server.onlineCount} онлайн`}</span>
                </span>
              </span>
            </button>
            {channelCount === 0 ? (
              <div className={styles.empty} data-region="no-channels">
                <strong>Каналов пока нет</strong>
                <span>Создайте первый чат или голосовую комнату.</span>
              </div>
            ) : (
              <nav aria-label={server.name} data-region="mobile-channels">
                <Group title="Текстовые" rows={model.mobileTextChannelRows} model={model} kind="text" />
                <Group title="Голосовые" rows={model.mobileVoiceChannelRows} model={model} kind="voice" />
              </nav>
            )}
          </>
        ) : (
          <ul className={styles.rows} data-region="mobile-servers">
            {model.mobileServerRows.map((s) => {
              const badge = badgeText(model.mobileUnreadServers[s.id] ?? 0);
              return (
                <li key={s.id} className={styles.tapRow}>
                  <button type="button" className={styles.tapMain} onClick={() => model.onSelectServer(s.id)} data-server={s.id}>
                    <ServerIcon name={s.name} acronym={s.acronym} color={s.color} iconUrl={s.iconUrl} className={styles.rowIcon} />
                    <span className={styles.rowText}>
                      <strong className={styles.rowName}>{s.name}</strong>
                      <span className={styles.rowSub}>{s.onlineCount > 0 ? t('serverSidebar.onlineCount', { count: s.onlineCount }) : t('serverSidebar.channels_many', { count: s.categories.reduce((n, c) => n + c.channels.length, 0) })}</span>
                    </span>
                    {badge ? <span className={styles.badge} data-badge>{badge}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      )}
    </div>
  );
}
