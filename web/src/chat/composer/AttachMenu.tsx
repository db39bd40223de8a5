// The composer's attach menu: files and media through the file picker, and the poll and task-list
// composers, whose finished JSON goes out as a new message with the reply being written.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MentionCandidate } from './rules';
import { PollComposer } from '../content/PollComposer';
import { TaskComposer } from '../content/TaskComposer';
import styles from './AttachMenu.module.css';

export interface AttachMenuProps {
  disabled: boolean;
  users: readonly MentionCandidate[];
  currentUserId: string;
  onPickFiles: () => void;
  /** Sends structured content as a new message; false when the shell refused it. */
  onSendContent: (content: string) => boolean;
}

type Open = 'poll' | 'tasks' | null;

export function AttachMenu({ disabled, users, currentUserId, onPickFiles, onSendContent }: AttachMenuProps) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState(false);
  const [dialog, setDialog] = useState<Open>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setMenu(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenu(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  useEffect(() => {
    if (disabled) setMenu(false);
  }, [disabled]);

  const choose = (next: 'file' | 'poll' | 'tasks') => {
    setMenu(false);
    if (next === 'file') onPickFiles();
    else setDialog(next);
  };
  // A refused send keeps the dialog and what was filled in.
  const create = (content: string) => {
    if (onSendContent(content)) setDialog(null);
  };
  const close = () => setDialog(null);

  const item = (kind: 'file' | 'poll' | 'tasks', title: string, hint: string, icon: string) => (
    <button type="button" role="menuitem" className={styles.item} onClick={() => choose(kind)} data-attach={kind}>
      <span className={styles.icon} aria-hidden="true">{icon}</span>
      <span className={styles.text}>
        <strong>{title}</strong>
        <span>{hint}</span>
      </span>
    </button>
  );

  return (
    <div ref={root} className={styles.root}>
      <button type="button" className={styles.toggle} disabled={disabled} onClick={() => setMenu((open) => !open)} aria-label={t('chat.attachFile')} title={t('chat.attachFile')} aria-haspopup="menu" aria-expanded={menu}>+</button>
      {menu ? (
        <div className={styles.menu} role="menu" aria-label={t('chat.attachFile')}>
          {item('file', t('chatArea.attachFileTitle'), t('chatArea.attachFileHint'), '📎')}
          {item('poll', t('chatArea.createPoll'), t('chatArea.createPollHint'), '📊')}
          {item('tasks', t('chatArea.createTasks'), t('chatArea.createTasksHint'), '☑')}
        </div>
      ) : null}
      {dialog === 'poll' ? <PollComposer busy={false} onClose={close} onCreate={create} /> : null}
      {dialog === 'tasks' ? <TaskComposer busy={false} users={users} currentUserId={currentUserId} onClose={close} onCreate={create} /> : null}
    </div>
  );
}
