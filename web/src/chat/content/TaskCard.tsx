import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { User } from '../../core/records/user';
import { parseDueDate, uiLocale } from './dueDate';
import { canToggleTaskItem, nextTaskItem, taskProgress, withItemDone, type TaskItem, type TaskList } from './taskList';
import styles from './Content.module.css';

export interface TaskCardProps {
  task: TaskList;
  /** The message's author: the list's creator for every right. */
  authorId: string;
  currentUserId: string;
  users: readonly User[];
  editedAt?: string;
  /** Sends the changed list as an edit of the message, with the `editedAt` it expects. */
  onEdit?: (content: string, expectedEditedAt: string | undefined) => void;
}

const CONFETTI_MS = 1600;
const PRIORITY_SHORT = { low: 'L', normal: 'M', high: 'H', urgent: 'SOS' } as const;

export function TaskCard({ task, authorId, currentUserId, users, editedAt, onEdit }: TaskCardProps) {
  const { t, i18n } = useTranslation();
  const locale = uiLocale(i18n.language);
  const { done, total, percent } = taskProgress(task);
  const complete = total > 0 && done === total;
  const [collapsed, setCollapsed] = useState(false);
  const [confetti, setConfetti] = useState(false);
  const wasComplete = useRef(complete);

  // Only a list completed while on screen celebrates; one that arrives complete does not.
  useEffect(() => {
    if (complete && !wasComplete.current) {
      setConfetti(true);
      const timer = setTimeout(() => setConfetti(false), CONFETTI_MS);
      wasComplete.current = complete;
      return () => clearTimeout(timer);
    }
    wasComplete.current = complete;
  }, [complete]);

  const userOf = (id: string | undefined) => (id ? users.find((u) => u.id === id) : undefined);
  const nameOf = (user: User | undefined) => (user ? user.nickname || user.username : '');
  const creator = userOf(authorId);
  const due = parseDueDate(task.dueDate);
  const next = nextTaskItem(task);
  const compact = task.variant === 'compact';
  const focus = task.variant === 'focus';
  const ordered = focus && next ? [next, ...task.items.filter((item) => item !== next)] : task.items;
  const shown = complete && collapsed ? ordered.slice(0, 2) : ordered;

  const toggle = (item: TaskItem) => onEdit?.(withItemDone(task, item.id, !item.done), editedAt);

  const row = (item: TaskItem) => {
    const allowed = !!onEdit && canToggleTaskItem(task, item.id, currentUserId, authorId);
    const owner = userOf(item.assigneeId);
    return (
      <li key={item.id} className={styles.taskItem} data-done={item.done || undefined}>
        <button type="button" className={styles.taskToggle} disabled={!allowed} aria-pressed={item.done} title={allowed ? t('taskMessage.toggle') : t('taskMessage.authorOnly')} onClick={() => toggle(item)}>
          <span className={styles.check} aria-hidden="true">{item.done ? '✓' : ''}</span>
          <span className={styles.priority} data-priority={item.priority} title={t(`taskMessage.priority_${item.priority}`)}>{PRIORITY_SHORT[item.priority]}</span>
          <span className={styles.taskText}>{item.text}</span>
          {item.assigneeId && (
            <span className={styles.owner}>
              <UserAvatar userId={item.assigneeId} username={owner?.username ?? item.assigneeId} avatarUrl={owner?.avatarUrl} color={owner?.avatarColor ?? '#8b7bff'} className={styles.chipAvatar} />
              <span>{nameOf(owner) || item.assigneeId}</span>
            </span>
          )}
        </button>
      </li>
    );
  };

  return (
    <div className={styles.task} data-variant={task.variant} data-accent={task.accent} data-testid="task-card">
      <div className={styles.kicker}>
        {complete ? t('taskMessage.completeKicker') : t('taskMessage.planKicker')}
        {due && ` · ${due.toLocaleDateString(locale, { day: 'numeric', month: 'short' })}`}
      </div>
      <strong className={styles.taskTitle}>{task.title}</strong>
      <div className={styles.meta}>
        <span>{t(`taskMessage.access_${task.access}`)}</span>
        {creator && <span> · {t('taskMessage.creator', { name: nameOf(creator) })}</span>}
        {!complete && <span> · {done} / {total}</span>}
      </div>
      {task.note && <p className={styles.note}>{task.note}</p>}
      {task.showProgress && !compact && (
        <div className={styles.progress} aria-label={t('taskMessage.progress', { progress: percent })}>
          <span className={styles.progressBar}><span style={{ width: `${percent}%` }} /></span>
          <span>{percent}%</span>
          <span>{complete ? t('taskMessage.done') : t('taskMessage.left', { count: total - done })}</span>
        </div>
      )}
      {focus && next && (
        <div className={styles.nextPanel}>
          <span className={styles.kicker}>{t('taskMessage.next')}</span>
          <span>{next.text}</span>
          {next.assigneeId && <span className={styles.meta}>{nameOf(userOf(next.assigneeId)) || next.assigneeId}</span>}
        </div>
      )}
      {compact && complete ? (
        <ul className={styles.compactDone}>{task.items.filter((item) => item.done).map((item) => <li key={item.id}>✓ {item.text}</li>)}</ul>
      ) : (
        <ul className={styles.taskItems}>{shown.map(row)}</ul>
      )}
      {complete && !compact && (
        <div className={styles.banner}>
          <strong>{t('taskMessage.completeTitle')}</strong>
          <span>{t('taskMessage.completeSubtitle')}</span>
        </div>
      )}
      {complete && !compact && total > 2 && (
        <button type="button" className={styles.linkButton} onClick={() => setCollapsed(!collapsed)}>
          {collapsed ? t('taskMessage.expand') : t('taskMessage.collapse')}
        </button>
      )}
      {confetti && (
        <span className={styles.confetti} aria-hidden="true" data-testid="confetti">
          {Array.from({ length: compact ? 48 : 34 }, (_, i) => <i key={i} style={{ left: `${(i * 37) % 100}%`, animationDelay: `${(i % 7) * 60}ms` }} />)}
        </span>
      )}
    </div>
  );
}
