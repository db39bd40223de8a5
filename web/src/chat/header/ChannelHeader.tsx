// The top of a channel's chat: the header with its buttons and the pinned-message bar.

import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { IconArrowLeft, IconGrid, IconMenu, IconPin, IconSearch } from '../../brand/icons/Icons';
import type { Message } from '../../core/records/message';
import { messagePreview } from '../preview';
import styles from './Header.module.css';

export const PINNED_BAR_PREVIEW = 80;

export interface ChannelHeaderProps {
  name: string;
  onlineCount?: number;
  onMenuClick?: () => void;
  menuVariant?: 'menu' | 'back';
  hideName?: boolean;
  hideActions?: boolean;
  endSlot?: ReactNode;
  pinnedCount: number;
  searchOpen: boolean;
  pinsOpen: boolean;
  onOpenLibrary: () => void;
  onToggleSearch: () => void;
  onTogglePins: () => void;
}

export function ChannelHeader(props: ChannelHeaderProps) {
  const { t } = useTranslation();
  return (
    <header className={styles.header} data-region="channel-header">
      {props.onMenuClick ? (
        <button type="button" className={styles.tool} onClick={props.onMenuClick} title={t(props.menuVariant === 'back' ? 'common.back' : 'chatArea.channels')} aria-label={t(props.menuVariant === 'back' ? 'common.back' : 'chatArea.channels')} data-touch-longpress-ignore="true">
          {props.menuVariant === 'back' ? <IconArrowLeft /> : <IconMenu />}
        </button>
      ) : null}
      <div className={styles.title}>
        {props.hideName ? null : (
          <>
            <span className={styles.hash} aria-hidden="true">#</span>
            <h2 style={{ margin: 0, minWidth: 0, display: 'flex' }}>
              <button type="button" className={styles.name} onClick={props.onOpenLibrary} title={t('chatArea.openMediaLibrary')} data-testid="open-media-library">{props.name}</button>
            </h2>
          </>
        )}
        {props.onlineCount && props.onlineCount > 0 ? <span className={styles.online} data-region="header-online">{t('chatArea.headerOnlineCount', { count: props.onlineCount })}</span> : null}
      </div>
      {props.hideActions ? null : (
        <>
          {props.hideName ? (
            <button type="button" className={styles.tool} onClick={props.onOpenLibrary} title={t('chatArea.openMediaLibrary')} aria-label={t('chatArea.openMediaLibrary')}><IconGrid /></button>
          ) : null}
          <button type="button" className={styles.tool} onClick={props.onToggleSearch} aria-pressed={props.searchOpen} title={t('chatArea.searchMessages')} aria-label={t('chatArea.searchMessages')} data-action="toggle-search"><IconSearch size={16} /></button>
          <button type="button" className={styles.tool} onClick={props.onTogglePins} aria-pressed={props.pinsOpen} title={t('chatArea.pinnedMessages')} aria-label={t('chatArea.pinnedMessages')} data-action="toggle-pins">
            <IconPin size={15} />
            {props.pinnedCount > 0 ? <span className={styles.toolCount} data-pinned-count={props.pinnedCount}>{props.pinnedCount}</span> : null}
          </button>
        </>
      )}
      {props.endSlot}
    </header>
  );
}

/** The newest pin (the list's last entry), pressing it jumps there; nothing while none is pinned. */
export function PinnedBar({ pinned, onJump }: { pinned: readonly Message[]; onJump: (id: string) => void }) {
  const { t } = useTranslation();
  const last = pinned[pinned.length - 1];
  if (!last) return null;
  return (
    <button type="button" className={styles.pinnedBar} onClick={() => onJump(last.id)} data-region="pinned-bar" data-message={last.id}>
      <strong>{t('chatArea.pinnedMessages')}{pinned.length > 1 ? ` · ${pinned.length}` : ''}</strong>
      <span>{messagePreview(last, PINNED_BAR_PREVIEW, (k) => t(k))}</span>
    </button>
  );
}
