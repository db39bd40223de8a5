// A ringing direct call: who calls, and answer or decline.

import { BrandMascot } from '../../brand';
import { IconPhone, IconPhoneOff } from '../../brand/icons/Icons';
import { UserAvatar } from '../../core/media/UserAvatar';
import styles from './CallUi.module.css';

export interface IncomingCallPromptProps {
  callerId: string;
  name: string;
  avatarUrl?: string | undefined;
  status: string;
  acceptLabel: string;
  declineLabel: string;
  variant?: 'floating' | 'inline';
  onAnswer: () => void;
  onDecline: () => void;
}

export function IncomingCallPrompt(p: IncomingCallPromptProps) {
  return (
    <section className={styles.incoming} data-variant={p.variant ?? 'floating'} aria-label={`${p.name}. ${p.status}`} data-region="incoming-call" data-caller={p.callerId}>
      <BrandMascot mood="listen" size={32} />
      <span className={styles.pulse} aria-hidden="true" />
      <div className={styles.info}>
        <span className={styles.name}>{p.name}</span>
        <span className={styles.status}>{p.status}</span>
      </div>
      <span className={styles.halo}><UserAvatar userId={p.callerId} username={p.name} avatarUrl={p.avatarUrl ?? null} /></span>
      <button type="button" className={styles.accept} aria-label={p.acceptLabel} title={p.acceptLabel} onClick={p.onAnswer} data-action="answer"><IconPhone /></button>
      <button type="button" className={styles.danger} aria-label={p.declineLabel} title={p.declineLabel} onClick={p.onDecline} data-action="decline"><IconPhoneOff /></button>
    </section>
  );
}
