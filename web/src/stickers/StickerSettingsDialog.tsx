// Until the full settings dialog exists, its stickers tab opens on its own: from the sticker
// picker's import action. Closing it drops every draft of the tab, the Telegram secrets with them.

import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { IconX } from '../brand/icons/Icons';
import { StickersTab } from './StickersTab';
import styles from './StickersTab.module.css';

export function StickerSettingsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className={styles.backdrop} onClick={(e) => e.target === e.currentTarget && onClose()} data-region="sticker-settings">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('settings.title')}>
        <header className={styles.head}>
          <div>
            <span className={styles.eyebrow}>{t('settings.eyebrow')}</span>
            <h2>{t('settings.stickersHeader')}</h2>
            <p>{t('settings.stickersHeaderSub')}</p>
          </div>
          <button type="button" className={styles.icon} onClick={onClose} aria-label={t('settings.close')} title={t('settings.close')} data-action="settings-close"><IconX /></button>
        </header>
        <StickersTab />
      </div>
    </div>
  );
}
