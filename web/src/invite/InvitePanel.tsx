// The frame the invite pages share: a co-branded heading over one panel that carries the page's
// state, and the server card with its icon, name and member count.

import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CoBrandHeading } from '../auth/ProductMark';
import { ServerIcon } from '../core/media';
import type { InvitePreview } from '../core/records/server';
import styles from './Invite.module.css';

export function InvitePanel({ state, busy = false, children }: { state: string; busy?: boolean; children: ReactNode }) {
  return (
    <div className={styles.page} data-region="invite-page">
      <CoBrandHeading />
      <section className={styles.panel} data-state={state} aria-busy={busy || undefined}>
        {children}
      </section>
    </div>
  );
}

export function InvitedServer({ preview }: { preview: InvitePreview }) {
  const { t } = useTranslation();
  return (
    <div className={styles.server} data-region="invited-server">
      <span className={styles.aura} aria-hidden="true">
        <ServerIcon name={preview.name} acronym={preview.acronym} color={preview.color} iconUrl={preview.iconUrl ?? null} className={styles.serverIcon} />
      </span>
      <span className={styles.eyebrow}>{t('serverInvite.invitedTitle')}</span>
      <h1 className={styles.title}>{preview.name}</h1>
      <span className={styles.members} data-members={preview.memberCount}>{t('serverInvite.members', { count: preview.memberCount })}</span>
    </div>
  );
}

/** The message of a failed request, else the page's own fallback. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
