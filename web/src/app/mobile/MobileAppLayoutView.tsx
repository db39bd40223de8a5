// The phone's view: one full-height screen at a time, chosen from the shell's model, with the tabs
// under the list screens and the bottom sheets over them. Loaded the first time a phone needs it.

import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { ServerIcon, UserAvatar } from '../../core/media';
import { BrandLoader } from '../../brand';
import { IconBellOff, IconMessageSquare, IconPlus, IconUser, IconMobileServers } from '../../brand/icons/Icons';
import { badgeText } from '../layout/badges';
import type { MobileModel } from './mobileModel';
import { headerCollapsed } from './mobileRows';
import type { MobileTab } from './mobileActions';
import { MobileProfileScreen } from './MobileProfileScreen';
import { MobileSearchField, MobileServerScreen } from './MobileServerScreen';
import { MobileSheet } from './MobileSheet';
import { MobileVoiceScreen } from './MobileVoiceScreen';
import styles from './Mobile.module.css';

function HomeScreen({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const me = model.currentUser;
  const searching = model.query.trim() !== '';
  const requests = model.friendRequestCount;
  const slot = useRef<HTMLDivElement>(null);
  const latest = useRef(model);
  latest.current = model;
  // The list scrolls inside the slot; its position is read once per frame, not on every event.
  useEffect(() => {
    const element = slot.current;
    if (!element) return undefined;
    let frame = 0;
    let top = 0;
    const onScroll = (event: Event) => {
      top = event.target instanceof HTMLElement ? event.target.scrollTop : 0;
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const { collapsed, setCollapsed } = latest.current;
        const next = headerCollapsed(collapsed, top);
        if (next !== collapsed) setCollapsed(next);
      });
    };
    element.addEventListener('scroll', onScroll, true);
    return () => {
      element.removeEventListener('scroll', onScroll, true);
      cancelAnimationFrame(frame);
    };
  }, []);
  const folded = model.collapsed && !searching;
  return (
    <div className={styles.screen} data-screen="home" data-collapsed={folded ? 'true' : undefined}>
      <header className={styles.topBar}>
        <MobileSearchField model={model} />
        {model.peopleSearch}
        <button type="button" className={styles.profileButton} onClick={() => model.openMobileTab('profile')} aria-label={t('homeMessenger.profileScreenTitle')} title={t('homeMessenger.profileScreenTitle')} data-action="open-profile">
          <UserAvatar userId={me.id} username={me.username} avatarUrl={me.avatarUrl ?? null} color={me.avatarColor ?? null} className={styles.profileButtonAvatar} />
        </button>
      </header>
      {model.connection ? (
        <p className={styles.connection} role="status" data-region="connection-line">
          {t(model.connection === 'reconnecting' ? 'appLayout.connReconnecting' : 'appLayout.connConnecting')}
        </p>
      ) : null}
      {searching || folded ? null : (
        <section className={styles.strip} aria-label={t('homeMessenger.sectionServers')} data-region="server-strip">
          <h2 className={styles.sectionLabel}>{t('homeMessenger.sectionServers')}</h2>
          <ul className={styles.stripRow}>
            {model.mobileServerRows.map((server) => {
              const badge = badgeText(model.mobileUnreadServers[server.id] ?? 0);
              const muted = model.mutedServerIds.has(server.id);
              return (
                <li key={server.id}>
                  <button type="button" className={styles.stripItem} onClick={() => model.onSelectServer(server.id)} data-server={server.id} data-muted={muted ? 'true' : undefined}>
                    <span className={styles.stripIconWrap}>
                      <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.stripIcon} />
                      {badge ? <span className={styles.stripBadge} data-badge>{badge}</span> : null}
                      {muted ? <span className={styles.stripMuted} aria-hidden="true"><IconBellOff size={10} /></span> : null}
                    </span>
                    <span className={styles.stripName}>{server.name}</span>
                  </button>
                </li>
              );
            })}
            <li>
              <button type="button" className={styles.stripItem} onClick={() => model.setSheet('home')} data-action="add-menu">
                <span className={`${styles.stripIconWrap} ${styles.stripAdd}`}><IconPlus size={20} /></span>
                <span className={styles.stripName}>{t('homeMessenger.addMenu')}</span>
              </button>
            </li>
          </ul>
        </section>
      )}
      {requests > 0 && !searching && !folded ? (
        <button type="button" className={styles.notice} onClick={model.onOpenRequests} data-region="friend-requests-notice">
          <span className={styles.noticeText}>
            <strong>{t('homeMessenger.friendRequests', { count: requests })}</strong>
            <span>{t('homeMessenger.friendRequestsNotice')}</span>
          </span>
          <span className={styles.badge} data-badge>{requests > 99 ? '99+' : requests}</span>
        </button>
      ) : null}
      <div className={styles.listSlot} ref={slot}>{searching ? model.searchSections : model.homeList}</div>
      {model.onOpenAdmin ? (
        <button type="button" className={styles.adminFab} onClick={model.onOpenAdmin} data-action="open-admin">{t('serverSidebar.adminPanel')}</button>
      ) : null}
    </div>
  );
}

function TabBar({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const name = model.screen.name;
  const current: MobileTab = name === 'profile' ? 'profile' : name === 'servers' || name === 'serverChannels' ? 'servers' : 'dms';
  const tabs: Array<{ tab: MobileTab; label: string; icon: React.ReactNode }> = [
    { tab: 'dms', label: t('homeMessenger.tabChats'), icon: <IconMessageSquare size={20} /> },
    { tab: 'servers', label: t('homeMessenger.tabServers'), icon: <IconMobileServers size={20} /> },
    { tab: 'profile', label: t('homeMessenger.tabProfile'), icon: <IconUser size={20} /> },
  ];
  return (
    <nav className={styles.tabs} aria-label={t('homeMessenger.tabPersonal')} data-region="mobile-tabs">
      {tabs.map(({ tab, label, icon }) => (
        <button key={tab} type="button" className={styles.tab} aria-current={tab === current ? 'page' : undefined} onClick={() => model.openMobileTab(tab)} data-tab={tab}>
          {icon}
          <span>{label}</span>
        </button>
      ))}
    </nav>
  );
}

function Sheets({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  if (model.logoutConfirm) {
    return (
      <div className={styles.sheetLayer}>
        <div className={styles.sheetBackdrop} onClick={() => model.setLogoutConfirm(false)} aria-hidden="true" data-no-edge-back />
        <div className={styles.alert} role="alertdialog" aria-modal="true" aria-labelledby="mobile-logout-title" data-region="logout-confirm">
          <h2 id="mobile-logout-title">{t('homeMessenger.logoutConfirmTitle')}</h2>
          <p>{t('homeMessenger.logoutConfirmText')}</p>
          <div className={styles.alertButtons}>
            <button type="button" className={styles.secondary} onClick={() => model.setLogoutConfirm(false)} autoFocus>{t('common.cancel')}</button>
            <button type="button" className={styles.danger} onClick={model.onLogout} data-action="confirm-logout">{t('homeMessenger.logout')}</button>
          </div>
        </div>
      </div>
    );
  }
  if (model.sheet === 'none') return null;
  const close = () => model.setSheet('none');
  const act = (run: () => void) => () => {
    close();
    run();
  };
  return (
    <MobileSheet label={t('homeMessenger.addMenu')} onClose={close} region={model.sheet === 'home' ? 'home-sheet' : 'server-sheet'}>
      {model.sheet === 'server' ? (
        <>
          <ul className={styles.sheetList}>
            {model.mobileServerRows.map((server) => (
              <li key={server.id}>
                <button type="button" className={styles.sheetItem} onClick={act(() => model.onSelectServer(server.id))} aria-current={server.id === model.server?.id ? 'true' : undefined} data-server={server.id}>
                  <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.rowIcon} />
                  <span>{server.name}</span>
                </button>
              </li>
            ))}
          </ul>
          {model.server && model.onOpenServerSettings ? (
            <button type="button" className={styles.sheetItem} onClick={act(model.onOpenServerSettings)} data-action="manage-server">{t('serverSettings.manageCurrent')}</button>
          ) : null}
        </>
      ) : null}
      <button type="button" className={styles.sheetItem} onClick={act(model.onCreateServer)} data-action="create-server">{t('homeView.createServer')}</button>
      <button type="button" className={styles.sheetItem} onClick={act(model.onJoinServer)} data-action="join-server">{t('homeMessenger.joinServer')}</button>
    </MobileSheet>
  );
}

export default function MobileAppLayoutView({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const { screen } = model;
  let body: React.ReactNode;
  let tabs = false;
  if (model.loading) {
    body = (
      <div className={styles.center} data-region="loading">
        <BrandLoader variant="launch" title={t('appLayout.loadingSpace')} description={t('appLayout.loadingSpaceSub')} />
      </div>
    );
  } else if (model.loadError) {
    body = (
      <div className={styles.center} data-region="load-error" role="alert">
        <h1 className={styles.topTitle}>{t('appLayout.loadAppFail')}</h1>
        <p>{model.loadError}</p>
        <button type="button" className={styles.secondary} onClick={model.onRetry}>{t('common.retry')}</button>
      </div>
    );
  } else if (model.welcome && model.friendRequestCount === 0 && screen.name === 'home') {
    body = model.welcome;
  } else if (screen.name === 'dmChat') {
    body = model.dmView ?? (
      <div className={styles.center} data-region="no-chat">
        <strong>Чат не выбран</strong>
        <span>Вернитесь к списку и выберите диалог.</span>
      </div>
    );
  } else if ((screen.name === 'channelChat' || screen.name === 'voice') && (model.channelView || model.voiceRoom)) {
    body = model.channelView ?? <MobileVoiceScreen room={model.voiceRoom!} onBack={model.handleMobileChatBack} />;
  } else if (screen.name === 'servers' || screen.name === 'serverChannels') {
    body = <MobileServerScreen model={model} />;
    tabs = true;
  } else if (screen.name === 'profile') {
    body = <MobileProfileScreen model={model} />;
    tabs = true;
  } else {
    body = <HomeScreen model={model} />;
    tabs = true;
  }
  return (
    <div className={styles.view} data-region="mobile-view" data-screen-name={screen.name}>
      <div className={styles.body}>{body}</div>
      {tabs && !model.loading ? <TabBar model={model} /> : null}
      <Sheets model={model} />
    </div>
  );
}
