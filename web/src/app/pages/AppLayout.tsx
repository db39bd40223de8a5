// Stand-in until the signed-in shell lands: it reports its first screen and offers a sign-out, so
// the root's signed-in paths can be used end to end.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import type { AppLayoutProps } from './types';
import { Placeholder } from './Placeholder';

export default function AppLayout({ currentUser, onLogout, onInitialReady, startupCelebration, initialServer }: AppLayoutProps) {
  const { t } = useTranslation();
  useEffect(() => onInitialReady(), [onInitialReady]);
  return (
    <Placeholder page="AppLayout" values={{ user: currentUser.id, celebration: startupCelebration, server: initialServer?.id }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, padding: 16 }}>
        <strong>{currentUser.nickname || currentUser.username}</strong>
        <button type="button" onClick={onLogout}>{t('common.logout')}</button>
      </div>
    </Placeholder>
  );
}
