// The phone's profile screen: who the member is, quick ways to friends and servers, the way back to
// a call, the settings behind it, and logging out after a confirmation.

import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import { IconArrowLeft, IconChevronRight } from '../../brand/icons/Icons';
import type { MobileModel } from './mobileModel';
import styles from './Mobile.module.css';

const STATUSES = ['online', 'idle', 'dnd', 'invisible', 'offline'] as const;

export function MobileProfileScreen({ model }: { model: MobileModel }) {
  const { t } = useTranslation();
  const me = model.currentUser;
  const status = (STATUSES as readonly string[]).includes(me.status) ? me.status : 'online';
  const requests = model.friendRequestCount;
  return (
    <div className={styles.screen} data-screen="profile">
      <header className={styles.topBar}>
        <button type="button" className={styles.iconButton} onClick={() => model.openMobileTab('dms')} aria-label={t('common.back')} title={t('common.back')}>
          <IconArrowLeft size={20} />
        </button>
        <h1 className={styles.topTitle}>{t('homeMessenger.profileScreenTitle')}</h1>
        <button type="button" className={styles.textButton} onClick={() => model.setLogoutConfirm(true)} data-action="logout">{t('homeMessenger.logout')}</button>
      </header>
      <div className={styles.scroll}>
        <section className={styles.profileCard} data-region="profile-card">
          <UserAvatar userId={me.id} username={me.username} avatarUrl={me.avatarUrl ?? null} color={me.avatarColor ?? null} className={styles.profileAvatar} />
          <strong className={styles.profileName}>{me.username}</strong>
          {me.nickname ? <span className={styles.profileNick}>@{me.nickname}</span> : null}
          <span className={styles.profileStatus} data-status={status}>
            {t(`homeMessenger.status.${status}`)}
            {me.customStatus ? ` · ${me.customStatus}` : ''}
          </span>
          <button type="button" className={styles.secondary} onClick={() => model.onOpenSettings('profile')} data-action="edit-profile">{t('homeMessenger.quickEditProfile')}</button>
        </section>
        <div className={styles.quick}>
          <button type="button" onClick={requests > 0 ? model.onOpenRequests : model.onOpenFriends} data-action="profile-friends">
            {t('homeMessenger.quickFriends')}
            {requests > 0 ? <span className={styles.badge} data-badge>{requests > 99 ? '99+' : requests}</span> : null}
          </button>
          <button type="button" onClick={() => model.setSheet('server')} data-action="profile-servers">{t('homeMessenger.quickServers')}</button>
        </div>
        {model.call ? (
          <button type="button" className={styles.callBack} onClick={model.call.onOpen} data-action="back-to-voice">
            <strong>{t('homeMessenger.backToVoice')}</strong>
            <span>{model.call.channelName}</span>
          </button>
        ) : null}
        <section className={styles.group}>
          <h3 className={styles.groupTitle}>{t('homeMessenger.profileSectionAccount')}</h3>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('profile')} data-settings="profile">
            <span>{t('homeMessenger.rowAdvancedSettings')}</span><IconChevronRight size={16} />
          </button>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('voice')} data-settings="voice">
            <span>{t('homeMessenger.rowVoiceSettings')}</span><IconChevronRight size={16} />
          </button>
        </section>
        <section className={styles.group}>
          <h3 className={styles.groupTitle}>{t('homeMessenger.profileSectionSession')}</h3>
          <button type="button" className={styles.listButton} onClick={() => model.onOpenSettings('sessions')} data-settings="sessions">
            <span>{t('homeMessenger.rowSessionManagement')}</span><IconChevronRight size={16} />
          </button>
        </section>
      </div>
    </div>
  );
}
