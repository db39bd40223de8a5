import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ComposerDialog } from './Dialog';
import { OptionImageFailure, optionImageDataUrl } from './optionImage';
import { MAX_POLL_OPTIONS, POLL_KEYCAPS, newContentId, serializePoll } from './poll';
import styles from './Content.module.css';

export const POLL_QUESTION_MAX = 180;
export const POLL_OPTION_MAX = 80;
export const CONTENT_MAX = 60_000;

export interface PollComposerProps {
  busy: boolean;
  onClose: () => void;
  onCreate: (content: string) => void;
}

interface Draft {
  key: number;
  label: string;
  image?: string;
  imageName?: string;
}

let draftKey = 0;
const emptyDraft = (): Draft => ({ key: ++draftKey, label: '' });

export function PollComposer({ busy, onClose, onCreate }: PollComposerProps) {
  const { t } = useTranslation();
  const [question, setQuestion] = useState('');
  const [options, setOptions] = useState<Draft[]>(() => [emptyDraft(), emptyDraft()]);
  const [anonymous, setAnonymous] = useState(false);
  const [error, setError] = useState('');
  const [focusKey, setFocusKey] = useState<number | null>(null);
  const questionRef = useRef<HTMLInputElement>(null);
  const optionRefs = useRef(new Map<number, HTMLInputElement>());

  useEffect(() => questionRef.current?.focus(), []);
  useEffect(() => {
    if (focusKey !== null) optionRefs.current.get(focusKey)?.focus();
  }, [focusKey]);

  const edit = <T,>(apply: (value: T) => void) => (value: T) => {
    setError('');
    apply(value);
  };
  const change = (key: number, patch: Partial<Draft>) => setOptions((list) => list.map((o) => (o.key === key ? { ...o, ...patch } : o)));
  const insertAfter = (index: number) => {
    if (options.length >= MAX_POLL_OPTIONS) return;
    const draft = emptyDraft();
    setOptions((list) => [...list.slice(0, index + 1), draft, ...list.slice(index + 1)]);
    setFocusKey(draft.key);
  };
  const filled = options.filter((o) => o.label.trim() || o.image).length;

  const attach = async (key: number, file: File | undefined) => {
    setError('');
    if (!file) return;
    try {
      const image = await optionImageDataUrl(file);
      change(key, { image, imageName: file.name });
    } catch (failure) {
      setError(t(failure instanceof OptionImageFailure ? failure.key : 'pollComposer.addImageFail'));
    }
  };

  const create = () => {
    const trimmed = question.trim();
    if (!trimmed) return setError(t('pollComposer.enterQuestion'));
    const kept = options.filter((o) => o.label.trim() || o.image);
    if (kept.length === 0) return setError(t('pollComposer.addOption'));
    const content = serializePoll({
      question: trimmed,
      anonymous,
      options: kept.map((o, i) => ({ id: newContentId() || String(i + 1), label: o.label.trim(), ...(o.image ? { image: o.image } : {}) })),
    });
    if (content.length > CONTENT_MAX) return setError(t('pollComposer.tooBig'));
    onCreate(content);
  };

  return (
    <ComposerDialog title={t('pollComposer.title')} subtitle={t('pollComposer.subtitle')} onClose={onClose}>
      <label className={styles.field}>
        <span className={styles.fieldHead}>
          {t('pollComposer.question')}
          <span className={styles.counter}>{question.trim().length}/{POLL_QUESTION_MAX}</span>
        </span>
        <input ref={questionRef} value={question} maxLength={POLL_QUESTION_MAX} placeholder={t('pollComposer.questionPlaceholder')} onChange={(e) => edit(setQuestion)(e.target.value)} />
      </label>
      <div className={styles.fieldHead}>
        <span>{t('pollComposer.optionsHeader')}</span>
        <span className={styles.counter}>{t('pollComposer.filledMax', { filled, max: MAX_POLL_OPTIONS })}</span>
      </div>
      <ol className={styles.draftList}>
        {options.map((option, index) => (
          <li key={option.key} className={styles.draftRow}>
            <span className={styles.keycap} aria-hidden="true">{POLL_KEYCAPS[index]}</span>
            <input
              ref={(el) => {
                if (el) optionRefs.current.set(option.key, el);
                else optionRefs.current.delete(option.key);
              }}
              value={option.label}
              maxLength={POLL_OPTION_MAX}
              placeholder={t('pollComposer.optionPlaceholder', { n: index + 1 })}
              onChange={(e) => edit<string>((label) => change(option.key, { label }))(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                e.preventDefault();
                insertAfter(index);
              }}
            />
            <label className={styles.iconButton} title={t('pollComposer.addImage')}>
              🖼<span className={styles.hidden}>{t('pollComposer.addImage')}</span>
              <input type="file" accept="image/*" className={styles.hidden} aria-label={t('pollComposer.addImage')} onChange={(e) => void attach(option.key, e.target.files?.[0])} />
            </label>
            <button type="button" className={styles.iconButton} aria-label={t('pollComposer.removeOption')} title={t('pollComposer.removeOption')} disabled={options.length <= 1} onClick={() => { setError(''); setOptions((list) => (list.length > 1 ? list.filter((o) => o.key !== option.key) : list)); }}>×</button>
            {option.image && (
              <div className={styles.draftImage}>
                <img src={option.image} alt={option.imageName || t('pollComposer.optionImage')} />
                <span>{option.imageName}</span>
                <button type="button" className={styles.linkButton} onClick={() => { setError(''); change(option.key, { image: undefined, imageName: undefined }); }}>{t('pollComposer.remove')}</button>
              </div>
            )}
          </li>
        ))}
      </ol>
      <button type="button" className={styles.addButton} disabled={options.length >= MAX_POLL_OPTIONS} onClick={() => { setError(''); setOptions((list) => (list.length < MAX_POLL_OPTIONS ? [...list, emptyDraft()] : list)); }}>
        + {t('pollComposer.option')}
      </button>
      <div className={styles.segmented} role="radiogroup" aria-label={t('pollComposer.voteVisibility')}>
        {([false, true] as const).map((value) => (
          <button key={String(value)} type="button" role="radio" aria-checked={anonymous === value} onClick={() => edit(setAnonymous)(value)}>
            {value ? t('pollComposer.anonymous') : t('pollComposer.open')}
          </button>
        ))}
      </div>
      <p className={styles.hint}>{anonymous ? t('pollComposer.anonHint') : t('pollComposer.openHint')}</p>
      {error && <p className={styles.error} role="alert">{error}</p>}
      <div className={styles.actions}>
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className={styles.primary} disabled={busy} onClick={create}>{busy ? t('pollComposer.creating') : t('pollComposer.create')}</button>
      </div>
    </ComposerDialog>
  );
}
