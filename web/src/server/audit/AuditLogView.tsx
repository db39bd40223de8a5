// A server's management history in the main area: newest first as the service orders it, each
// event with its badge, label, how long ago, summary, and who did it to what.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandLoader } from '../../brand';
import type { Server } from '../../core/records/server';
import { loadAuditLog, type AuditLoad } from './auditCalls';
import { auditLook, relativeTime, shortTargetId, shownDetails, targetText, type AuditEvent } from './auditRules';
import styles from './AuditLogView.module.css';

export interface AuditLogViewProps {
  server: Server;
  onMenuClick?: () => void;
  load?: (serverId: string) => Promise<AuditLoad>;
}

type ViewState = { kind: 'loading' } | { kind: 'events'; events: AuditEvent[] } | { kind: 'failed'; message: string };

export function AuditLogView({ server, onMenuClick, load = loadAuditLog }: AuditLogViewProps) {
  const { t } = useTranslation();
  const [view, setView] = useState<ViewState>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    // An answer for a server the view has moved on from is dropped.
    let live = true;
    setView({ kind: 'loading' });
    load(server.id).then(
      (answer) => { if (live) setView({ kind: 'events', events: answer.kind === 'events' ? answer.events : [] }); },
      (failure: unknown) => { if (live) setView({ kind: 'failed', message: failure instanceof Error && failure.message ? failure.message : t('common.error') }); },
    );
    return () => { live = false; };
  }, [server.id, attempt, load, t]);

  return (
    <section className={styles.view} data-region="audit" data-state={view.kind}>
      <header className={styles.head}>
        {onMenuClick ? (
          <button type="button" className={styles.menu} aria-label={t('auditLog.menu')} title={t('auditLog.menu')} onClick={onMenuClick}>☰</button>
        ) : null}
        <div>
          <h1 className={styles.title}>{t('auditLog.title')}</h1>
          <p className={styles.server}>{server.name}</p>
        </div>
      </header>
      <div className={styles.list}>
        {view.kind === 'loading' ? (
          <BrandLoader variant="think" compact title={t('auditLog.readingLog')} />
        ) : view.kind === 'failed' ? (
          <div className={styles.empty} data-region="audit-failed">
            <span className={styles.emptyDot} aria-hidden="true">!</span>
            <p role="alert">{view.message}</p>
            <button type="button" className={styles.retry} onClick={() => setAttempt((n) => n + 1)}>{t('common.retry')}</button>
          </div>
        ) : view.events.length === 0 ? (
          <div className={styles.empty} data-region="audit-empty">
            <span className={styles.emptyDot} aria-hidden="true">•</span>
            <p>{t('auditLog.noEvents')}</p>
          </div>
        ) : (
          <ol className={styles.rows}>
            {view.events.map((event) => <AuditRow key={event.id} event={event} />)}
          </ol>
        )}
      </div>
    </section>
  );
}

function AuditRow({ event }: { event: AuditEvent }) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language === 'en' ? 'en-US' : 'ru-RU';
  const look = auditLook(event.action);
  const when = relativeTime(event.createdAt, Date.now());
  const whenText = when.kind === 'none' ? '' : when.kind === 'date' ? when.date.toLocaleDateString(locale) : t(when.key, when.n === undefined ? {} : { n: when.n });
  const at = new Date(event.createdAt);
  const target = targetText(event.targetType);
  const details = shownDetails(event.details);
  return (
    <li className={styles.row} data-action={event.action} data-tone={look.tone}>
      <span className={styles.badge} data-tone={look.tone} aria-hidden="true">{look.icon}</span>
      <div className={styles.rowBody}>
        <div className={styles.rowHead}>
          <strong className={styles.label}>{look.labelIsKey ? t(look.label) : look.label}</strong>
          {whenText ? <time className={styles.time} dateTime={event.createdAt} title={at.toLocaleString(locale)}>{whenText}</time> : null}
        </div>
        <p className={styles.summary}>{t(look.summaryKey)}</p>
        <dl className={styles.meta}>
          <div><dt>{t('auditLog.who')}</dt><dd>{event.actorName || t('auditLog.system')}</dd></div>
          <div><dt>{t('auditLog.target')}</dt><dd>{'key' in target ? t(target.key) : target.text}</dd></div>
          {details ? <div data-item="details"><dt>{t('auditLog.details')}</dt><dd>{details}</dd></div> : null}
          {event.targetId ? <div data-item="id"><dt>ID</dt><dd>{shortTargetId(event.targetId)}</dd></div> : null}
        </dl>
      </div>
    </li>
  );
}
