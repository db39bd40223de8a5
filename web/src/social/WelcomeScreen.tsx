// Home for a member with nothing yet: where to start. Each start is a row that Enter and Space
// press as well as a click.

import { useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot } from '../brand';
import { invitePathOf } from './peopleRules';
import { OnboardingTour } from './tour/OnboardingTour';
import styles from './People.module.css';

export interface WelcomeScreenProps {
  name: string;
  onAddFriend: () => void;
  /** Opens the create-server dialog; without it the row is not offered. */
  onCreateServer?: () => void;
  onJoinInvite: (path: string) => void;
  onDismiss: () => void;
}

const pressKeys = (act: () => void) => (event: KeyboardEvent) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    act();
  }
};

/** Stored on dismissal, per member and device; unreadable storage counts as dismissed. */
export const onboardedKey = (userId: string) => `quorvale.onboarded.${userId}`;

export function wasDismissed(userId: string): boolean {
  try {
    return localStorage.getItem(onboardedKey(userId)) === '1';
  } catch {
    return true;
  }
}

export function rememberDismissed(userId: string): void {
  try {
    localStorage.setItem(onboardedKey(userId), '1');
  } catch {
    // Nothing to keep it in: it shows again next time.
  }
}

export function WelcomeScreen({ name, onAddFriend, onCreateServer, onJoinInvite, onDismiss }: WelcomeScreenProps) {
  const { t } = useTranslation();
  const [inviteOpen, setInviteOpen] = useState(false);
  const [invite, setInvite] = useState('');
  const [touring, setTouring] = useState(false);
  const join = () => {
    const path = invitePathOf(invite);
    if (path) onJoinInvite(path);
  };
  const toggleInvite = () => setInviteOpen((open) => !open);
  return (
    <div className={styles.welcome} data-region="welcome">
      <BrandMascot mood="hello" size={96} />
      <h1 className={styles.welcomeTitle}>{t('onboarding.welcomeTitle')}</h1>
      <p className={styles.welcomeSub}>{t('onboarding.welcomeSub', { name })}</p>
      <div className={styles.starts}>
        <div role="button" tabIndex={0} className={styles.start} onClick={onAddFriend} onKeyDown={pressKeys(onAddFriend)} data-start="dm">
          <strong>{t('onboarding.dmTitle')}</strong>
          <span>{t('onboarding.dmDesc')}</span>
        </div>
        {onCreateServer ? (
          <div role="button" tabIndex={0} className={styles.start} onClick={onCreateServer} onKeyDown={pressKeys(onCreateServer)} data-start="server">
            <strong>{t('onboarding.serverTitle')}</strong>
            <span>{t('onboarding.serverDesc')}</span>
          </div>
        ) : null}
        <div role="button" tabIndex={0} aria-expanded={inviteOpen} className={styles.start} onClick={toggleInvite} onKeyDown={pressKeys(toggleInvite)} data-start="invite">
          <strong>{t('onboarding.inviteTitle')}</strong>
          <span>{t('onboarding.inviteDesc')}</span>
        </div>
        {inviteOpen ? (
          <form className={styles.searchRow} onSubmit={(e) => { e.preventDefault(); join(); }} data-region="welcome-invite">
            <input className={styles.field} value={invite} onChange={(e) => setInvite(e.target.value)} placeholder={t('onboarding.invitePlaceholder')} aria-label={t('onboarding.invitePlaceholder')} autoFocus />
            <button type="submit" className={styles.primary} disabled={!invite.trim()}>{t('onboarding.join')}</button>
          </form>
        ) : null}
      </div>
      <button type="button" className={styles.primary} onClick={() => setTouring(true)} data-action="welcome-tour">{t('onboarding.tourCta')}</button>
      <button type="button" className={styles.linkButton} onClick={onDismiss} data-action="welcome-skip">{t('onboarding.skip')}</button>
      {touring ? <OnboardingTour onClose={() => setTouring(false)} /> : null}
    </div>
  );
}
