import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { User } from '../../core/records/user';
import { ComposerDialog } from './Dialog';
import { DueCalendar } from './DueCalendar';
import { parseDueDate, uiLocale } from './dueDate';
import { newContentId } from './poll';
import { CONTENT_MAX } from './PollComposer';
import { MAX_TASK_ITEMS, TASK_ACCENTS, TASK_ACCESS, TASK_PRIORITIES, TASK_VARIANTS, serializeTaskList, type TaskAccent, type TaskAccess, type TaskItem, type TaskList, type TaskPriority, type TaskVariant } from './taskList';
import styles from './Content.module.css';

export const TASK_TITLE_MAX = 120;
export const TASK_NOTE_MAX = 240;
export const TASK_ITEM_MAX = 140;

export interface TaskComposerProps {
  busy: boolean;
  users: ReadonlyArray<Pick<User, 'id' | 'username'>>;
  currentUserId: string;
  /** The list being edited; absent for a new one. */
  initialTask?: TaskList | null;
  /** The edited message's author, who stays the list's creator whoever edits it. */
  authorId?: string;
  onClose: () => void;
  onCreate: (content: string) => void;
}

interface Draft {
  key: number;
  id?: string;
  text: string;
  done: boolean;
  assigneeId: string;
  priority: TaskPriority;
}

let draftKey = 0;
const emptyItem = (): Draft => ({ key: ++draftKey, text: '', done: false, assigneeId: '', priority: 'normal' });
const draftOf = (item: TaskItem): Draft => ({ key: ++draftKey, id: item.id, text: item.text, done: item.done, assigneeId: item.assigneeId ?? '', priority: item.priority });

export function TaskComposer({ busy, users, currentUserId, initialTask, authorId, onClose, onCreate }: TaskComposerProps) {
  const { t, i18n } = useTranslation();
  const locale = uiLocale(i18n.language);
  const editing = !!initialTask;
  const [title, setTitle] = useState(initialTask?.title ?? '');
  const [note, setNote] = useState(initialTask?.note ?? '');
  const [dueDate, setDueDate] = useState(initialTask?.dueDate ?? '');
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [variant, setVariant] = useState<TaskVariant>(initialTask?.variant ?? 'checklist');
  const [accent, setAccent] = useState<TaskAccent>(initialTask?.accent ?? 'violet');
  const [showProgress, setShowProgress] = useState(initialTask?.showProgress ?? true);
  const [access, setAccess] = useState<TaskAccess>(initialTask?.access ?? 'creator');
  const [items, setItems] = useState<Draft[]>(() => (initialTask ? initialTask.items.map(draftOf) : [emptyItem(), emptyItem(), emptyItem()]));
  const [error, setError] = useState('');
  const [focusKey, setFocusKey] = useState<number | null>(null);
  const itemRefs = useRef(new Map<number, HTMLInputElement>());
  const candidates = [...users].sort((a, b) => a.username.localeCompare(b.username));

  useEffect(() => {
    if (focusKey !== null) itemRefs.current.get(focusKey)?.focus();
  }, [focusKey]);

  const edited = <T,>(set: (v: T) => void) => (v: T) => {
    setError('');
    set(v);
  };
  const change = (key: number, patch: Partial<Draft>) => {
    setError('');
    setItems((list) => list.map((item) => (item.key === key ? { ...item, ...patch } : item)));
  };
  const insertAfter = (index: number) => {
    if (items.length >= MAX_TASK_ITEMS) return;
    const draft = emptyItem();
    setItems((list) => [...list.slice(0, index + 1), draft, ...list.slice(index + 1)]);
    setFocusKey(draft.key);
  };
  const filled = items.filter((item) => item.text.trim()).length;
  const due = parseDueDate(dueDate);

  const create = () => {
    const trimmedTitle = title.trim();
    if (!trimmedTitle) return setError(t('taskComposer.enterTitle'));
    const kept = items.filter((item) => item.text.trim());
    if (kept.length === 0) return setError(t('taskComposer.addTask'));
    const content = serializeTaskList({
      title: trimmedTitle,
      ...(note.trim() ? { note: note.trim() } : {}),
      items: kept.map((item) => ({ id: item.id || newContentId(), text: item.text.trim(), done: item.done, ...(item.assigneeId ? { assigneeId: item.assigneeId } : {}), priority: item.priority })),
      priority: 'normal',
      variant,
      accent,
      ...(dueDate ? { dueDate } : {}),
      showProgress,
      // An edit never hands the list to whoever edits it.
      creatorId: initialTask?.creatorId || (editing ? authorId : undefined) || currentUserId,
      access,
    });
    if (content.length > CONTENT_MAX) return setError(t('taskComposer.tooBig'));
    onCreate(content);
  };

  const previewItems = items.filter((item) => item.text.trim()).slice(0, 3);
  const samples: Draft[] = [
    { key: -1, text: t('taskComposer.previewPlan'), done: true, assigneeId: candidates[0]?.id ?? '', priority: 'normal' },
    { key: -2, text: t('taskComposer.previewFocus'), done: false, assigneeId: candidates[1]?.id ?? '', priority: 'urgent' },
    { key: -3, text: t('taskComposer.previewReview'), done: false, assigneeId: '', priority: 'low' },
  ];
  const preview = previewItems.length > 0 ? previewItems : samples;

  return (
    <ComposerDialog title={editing ? t('taskComposer.editTitle') : t('taskComposer.title')} subtitle={editing ? t('taskComposer.editSubtitle') : t('taskComposer.subtitle')} onClose={onClose}>
      <label className={styles.field}>
        <span className={styles.fieldHead}>{t('taskComposer.listTitle')}<span className={styles.counter}>{title.trim().length}/{TASK_TITLE_MAX}</span></span>
        <input value={title} maxLength={TASK_TITLE_MAX} placeholder={t('taskComposer.titlePlaceholder')} onChange={(e) => edited(setTitle)(e.target.value)} />
      </label>
      <div className={styles.field}>
        <span className={styles.fieldHead}>{t('taskComposer.dueDate')}</span>
        <button type="button" className={styles.dateButton} aria-expanded={calendarOpen} onClick={() => setCalendarOpen(!calendarOpen)}>
          {due ? due.toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' }) : t('taskComposer.dueEmpty')}
        </button>
        {calendarOpen && <DueCalendar value={dueDate} locale={locale} onChange={(v) => { edited(setDueDate)(v); setCalendarOpen(false); }} />}
      </div>
      <div className={styles.segmented} role="radiogroup" aria-label={t('taskComposer.view')}>
        {TASK_VARIANTS.map((v) => <button key={v} type="button" role="radio" aria-checked={variant === v} onClick={() => edited(setVariant)(v)}>{t(`taskComposer.variant_${v}`)}</button>)}
      </div>
      <div className={styles.swatches} role="radiogroup" aria-label={t('taskComposer.accent')}>
        {TASK_ACCENTS.map((a) => <button key={a} type="button" role="radio" data-accent={a} aria-checked={accent === a} aria-label={t(`taskComposer.accent_${a}`)} title={t(`taskComposer.accent_${a}`)} onClick={() => edited(setAccent)(a)} />)}
      </div>
      <label className={styles.toggleRow}>
        <input type="checkbox" checked={showProgress} onChange={(e) => edited(setShowProgress)(e.target.checked)} />
        {t('taskComposer.showProgress')}
      </label>
      <div className={styles.field} role="radiogroup" aria-label={t('taskComposer.permissions')}>
        <span className={styles.fieldHead}>{t('taskComposer.permissions')}</span>
        {TASK_ACCESS.map((a) => (
          <button key={a} type="button" role="radio" className={styles.accessChoice} aria-checked={access === a} onClick={() => edited(setAccess)(a)}>
            <strong>{t(`taskComposer.access_${a}`)}</strong>
            <span>{t(`taskComposer.access_${a}_hint`)}</span>
          </button>
        ))}
      </div>
      <label className={styles.field}>
        <span className={styles.fieldHead}>{t('taskComposer.note')}</span>
        <textarea value={note} maxLength={TASK_NOTE_MAX} placeholder={t('taskComposer.notePlaceholder')} onChange={(e) => edited(setNote)(e.target.value)} />
      </label>
      <div className={styles.fieldHead}>
        <span>{t('taskComposer.items')}</span>
        <span className={styles.counter}>{t('taskComposer.filledMax', { filled, max: MAX_TASK_ITEMS })}</span>
      </div>
      <ol className={styles.draftList}>
        {items.map((item, index) => (
          <li key={item.key} className={styles.draftRow}>
            <button type="button" className={styles.check} aria-pressed={item.done} aria-label={t('taskComposer.markDone')} title={t('taskComposer.markDone')} onClick={() => change(item.key, { done: !item.done })}>{item.done ? '✓' : ''}</button>
            <input
              ref={(el) => {
                if (el) itemRefs.current.set(item.key, el);
                else itemRefs.current.delete(item.key);
              }}
              value={item.text}
              maxLength={TASK_ITEM_MAX}
              placeholder={t('taskComposer.itemPlaceholder', { n: index + 1 })}
              onChange={(e) => change(item.key, { text: e.target.value })}
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                e.preventDefault();
                insertAfter(index);
              }}
            />
            <select aria-label={t('taskComposer.assignee')} value={item.assigneeId} onChange={(e) => change(item.key, { assigneeId: e.target.value })}>
              <option value="">{t('taskComposer.unassigned')}</option>
              {candidates.map((u) => <option key={u.id} value={u.id}>{u.username}</option>)}
            </select>
            <span className={styles.priorityChips} role="group" aria-label={t('taskComposer.itemPriority')}>
              {TASK_PRIORITIES.map((p) => (
                <button key={p} type="button" data-priority={p} aria-pressed={item.priority === p} title={t(`taskComposer.priority_${p}`)} onClick={() => change(item.key, { priority: p })}>{t(`taskComposer.priorityShort_${p}`)}</button>
              ))}
            </span>
            <button type="button" className={styles.iconButton} aria-label={t('taskComposer.removeItem')} title={t('taskComposer.removeItem')} disabled={items.length <= 1} onClick={() => { setError(''); setItems((list) => (list.length > 1 ? list.filter((i) => i.key !== item.key) : list)); }}>×</button>
          </li>
        ))}
      </ol>
      <button type="button" className={styles.addButton} disabled={items.length >= MAX_TASK_ITEMS} onClick={() => { setError(''); setItems((list) => (list.length < MAX_TASK_ITEMS ? [...list, emptyItem()] : list)); }}>
        + {t('taskComposer.item')}
      </button>
      <div className={styles.task} data-variant={variant} data-accent={accent} aria-label={t('taskComposer.preview')}>
        <div className={styles.kicker}>{t('taskComposer.preview')}</div>
        <strong className={styles.taskTitle}>{title.trim() || t('taskComposer.titlePlaceholder')}</strong>
        <ul className={styles.taskItems}>
          {preview.map((item, i) => (
            <li key={item.key} className={styles.taskItem} data-done={item.done || undefined}>
              <span className={styles.check} aria-hidden="true">{item.done ? '✓' : ''}</span>
              <span className={styles.priority} data-priority={item.priority}>{t(`taskComposer.priorityShort_${item.priority}`)}</span>
              <span className={styles.taskText}>{variant === 'focus' && i === 0 ? `${t('taskMessage.next')}: ` : ''}{item.text.trim()}</span>
            </li>
          ))}
        </ul>
      </div>
      {error && <p className={styles.error} role="alert">{error}</p>}
      <div className={styles.actions}>
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className={styles.primary} disabled={busy} onClick={create}>{busy ? t('taskComposer.creating') : editing ? t('taskComposer.save') : t('taskComposer.create')}</button>
      </div>
    </ComposerDialog>
  );
}
