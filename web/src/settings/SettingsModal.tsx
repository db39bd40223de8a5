// The signed-in member's settings: voice and video, profile, stickers and sessions, over
// everything else. Drafts live while it is open; the shell picks the starting tab each time.

import { useEffect, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { IconMic, IconShield, IconSticker, IconUser, IconX } from '../brand/icons/Icons';
import type { VoiceSettings } from '../calls/voice/types';
import { useBackdropDismiss } from '../core/dialog/backdropDismiss';
import type { User } from '../core/records/user';
import { StickersTab } from '../stickers/StickersTab';
import { ProfileTab } from './ProfileTab';
import { SETTINGS_TABS, type SettingsTab } from './rules';
import { SessionsTab } from './SessionsTab';
import { VoiceTab } from './VoiceTab';
import styles from './Settings.module.css';

export interface SettingsModalProps {
  settings: VoiceSettings;
  onChange: (change: Partial<VoiceSettings>) => void;
  onClose: () => void;
  currentUser: User;
  onUserUpdate: (user: User) => void;
  initialTab?: SettingsTab;
}

const TAB_TEXT: Record<SettingsTab, { title: string; sub: string; header: string; headerSub: string; icon: ComponentType }> = {
  voice: { title: 'settings.tabVoiceTitle', sub: 'settings.tabVoiceSub', header: 'settings.voiceHeader', headerSub: 'settings.voiceHeaderSub', icon: IconMic },
  profile: { title: 'settings.tabProfileTitle', sub: 'settings.tabProfileSub', header: 'settings.profileHeader', headerSub: 'settings.profileHeaderSub', icon: IconUser },
  stickers: { title: 'settings.tabStickersTitle', sub: 'settings.tabStickersSub', header: 'settings.stickersHeader', headerSub: 'settings.stickersHeaderSub', icon: IconSticker },
  sessions: { title: 'settings.tabSessionsTitle', sub: 'settings.tabSessionsSub', header: 'settings.sessionsHeader', headerSub: 'settings.sessionsHeaderSub', icon: IconShield },
};

export function SettingsModal({ settings, onChange, onClose, currentUser, onUserUpdate, initialTab = 'voice' }: SettingsModalProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const backdrop = useBackdropDismiss(onClose);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const head = TAB_TEXT[tab];
  const HeadIcon = head.icon;
  return (
    <div className={styles.backdrop} {...backdrop} data-region="settings-dialog" data-tab={tab}>
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('settings.title')}>
        <header className={styles.head}>
          <div>
            <span className={styles.eyebrow}>{t('settings.eyebrow')}</span>
            <h2 className={styles.title}>{t('settings.title')}</h2>
          </div>
          <button type="button" className={styles.iconButton} onClick={onClose} aria-label={t('settings.close')} title={t('settings.close')} data-action="settings-close"><IconX /></button>
        </header>
        <div className={styles.body}>
          <nav className={styles.nav} aria-label={t('settings.sectionsLabel')}>
            <span className={styles.navLabel}>{t('settings.sectionsLabel')}</span>
            <div className={styles.tabs} role="tablist" aria-label={t('settings.tabsAria')}>
              {SETTINGS_TABS.map((id) => {
                const text = TAB_TEXT[id];
                const Icon = text.icon;
                return (
                  <button key={id} type="button" role="tab" aria-selected={tab === id} className={styles.tab} onClick={() => setTab(id)} data-settings-tab={id}>
                    <span className={styles.tabIcon}><Icon /></span>
                    <span className={styles.tabText}>
                      <span className={styles.tabTitle}>{t(text.title)}</span>
                      <span className={styles.tabSub}>{t(text.sub)}</span>
                    </span>
                  </button>
                );
              })}
            </div>
            <p className={styles.navTip}>{t('settings.navTip')}</p>
          </nav>
          <section className={styles.panel} role="tabpanel">
            <div className={styles.panelHead}>
              <span className={styles.panelIcon}><HeadIcon /></span>
              <div>
                <h3 className={styles.panelTitle}>{t(head.header)}</h3>
                <p className={styles.hint}>{t(head.headerSub)}</p>
              </div>
            </div>
            {tab === 'voice' ? <VoiceTab settings={settings} onChange={onChange} /> : null}
            {tab === 'profile' ? <ProfileTab user={currentUser} onUserUpdate={onUserUpdate} /> : null}
            {tab === 'stickers' ? <StickersTab /> : null}
            {tab === 'sessions' ? <SessionsTab /> : null}
          </section>
        </div>
      </div>
    </div>
  );
}
