// One row of the timeline: avatar and name line, reply quote, formatted text, delivery status,
// reactions, and the actions a member may take on the message.

import { memo, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import { MessageText } from './format/MessageText';
import { messagePreview } from './preview';
import styles from './Chat.module.css';
import { parseAttachmentEnvelope } from './uploads/envelope';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '😡', '🔥', '🎉', '👀', '🙏', '✅', '🚀'] as const;

export interface MessageRowCallbacks {
  onReact(id: string, emoji: string): void;
  onUnreact(id: string, emoji: string): void;
  onEditMessage(id: string, content: string, expectedEditedAt: string | null): Promise<boolean> | boolean;
  onDeleteMessage(id: string): void;
  onRetryMessage(id: string): void;
  onJumpToMessage(id: string): void;
  setReplyingTo(message: Message): void;
}

/**
 * The texts every row shows, translated once per language by the timeline: a row made while
 * scrolling then costs no look-ups in the dictionary beyond its author's name.
 */
export interface RowLabels {
  t: (key: string, options?: Record<string, unknown>) => string;
  profileOf: (name: string) => string;
  edited: string;
  deleted: string;
  sent: string;
  failedRetry: string;
  actions: string;
  react: string;
  reply: string;
  copy: string;
  copied: string;
  edit: string;
  delete: string;
}

export function rowLabels(t: TFunction): RowLabels {
  const profiles = new Map<string, string>();
  return {
    t: (key, options) => (options ? t(key, options) : t(key)) as string,
    profileOf: (name) => {
      let text = profiles.get(name);
      if (text === undefined) profiles.set(name, (text = t('chatArea.profileOf', { name })));
      return text;
    },
    edited: t('chatArea.edited'),
    deleted: t('chatArea.deletedBracket'),
    sent: t('chatArea.msgSent'),
    failedRetry: t('chatArea.msgFailedRetry'),
    actions: t('chatArea.actions'),
    react: t('chatArea.react'),
    reply: t('chatArea.reply'),
    copy: t('common.copy'),
    copied: t('friendModal.copied'),
    edit: t('chatArea.edit'),
    delete: t('chatArea.delete'),
  };
}

export interface MessageRowProps {
  message: Message;
  labels: RowLabels;
  replyTarget: Message | undefined;
  grouped: boolean;
  showDate: boolean;
  dateLocale: string;
  currentUserId: string;
  author: User | undefined;
  usersById: ReadonlyMap<string, User>;
  canDeleteMessages: boolean;
  isHighlighted: boolean;
  callbacks: MessageRowCallbacks;
}

// Formatting a time through `toLocaleTimeString` builds the locale's formatter on every call, which
// made up most of the cost of a row mounted while scrolling: the formatters are made once, and a
// row's time text is kept with its timestamp.
const timeFormatter = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });
const dateFormatters = new Map<string, Intl.DateTimeFormat>();
const timeTexts = new Map<string, string>();

function timeText(timestamp: string): string {
  let text = timeTexts.get(timestamp);
  if (text === undefined) {
    const date = new Date(timestamp);
    text = Number.isNaN(date.getTime()) ? '' : timeFormatter.format(date);
    // A long session sees many timestamps; the cache only spares re-formatting rows seen again.
    if (timeTexts.size >= 50_000) timeTexts.clear();
    timeTexts.set(timestamp, text);
  }
  return text;
}

function dateText(timestamp: string, locale: string): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return '';
  let format = dateFormatters.get(locale);
  if (!format) dateFormatters.set(locale, (format = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' })));
  return format.format(date);
}

function Editor({ message, onSave, onCancel }: { message: Message; onSave: (text: string) => void; onCancel: () => void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(message.content);
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => ref.current?.focus(), []);
  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      const text = draft.trim();
      if (text) onSave(text);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onCancel();
    }
  };
  return (
    <div className={styles.editor}>
      <textarea ref={ref} rows={2} value={draft} onChange={(e) => setDraft(e.target.value)} onKeyDown={onKey} className={styles.editorInput} data-message-gesture-allow="true" />
      <div className={styles.editorHints}>
        <span>{t('chat.editSave')}</span>
        <span>{t('chat.editCancel')}</span>
      </div>
    </div>
  );
}

export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, labels, grouped, showDate, currentUserId, author, usersById, callbacks } = props;
  const [editing, setEditing] = useState(false);
  const [picker, setPicker] = useState(false);
  const [copied, setCopied] = useState(false);
  // The actions show only while the row is hovered or holds the focus, so they are made the first
  // time either happens: a row that scrolls past never builds them.
  const [actionsMade, setActionsMade] = useState(false);
  const makeActions = actionsMade ? undefined : () => setActionsMade(true);
  const own = message.authorId === currentUserId;
  const name = author?.username || message.authorUsername || message.authorId.slice(0, 8);
  const color = (author as { avatarColor?: string } | undefined)?.avatarColor || '#f59e0b';
  const time = timeText(message.timestamp);
  const status = own && !message.deleted ? message.status : undefined;

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const save = async (text: string) => {
    const ok = await callbacks.onEditMessage(message.id, text, message.editedAt ?? null);
    if (ok !== false) setEditing(false);
  };

  const toggleReaction = (emoji: string) => {
    const mine = message.reactions.find((r) => r.emoji === emoji)?.userIds.includes(currentUserId);
    if (mine) callbacks.onUnreact(message.id, emoji);
    else callbacks.onReact(message.id, emoji);
  };

  const copy = () => {
    navigator.clipboard?.writeText(message.content).then(() => setCopied(true), () => undefined);
  };

  return (
    <div
      id={`msg-${message.id}`}
      data-message-id={message.id}
      data-status={message.status ?? ''}
      className={[styles.row, grouped ? styles.grouped : '', props.isHighlighted ? styles.highlighted : ''].join(' ')}
      onPointerEnter={makeActions}
      onFocus={makeActions}
    >
      {showDate ? <div className={styles.daySeparator} role="separator"><span>{dateText(message.timestamp, props.dateLocale)}</span></div> : null}
      <div className={styles.rowInner}>
        <div className={styles.gutter}>
          {grouped ? (
            <span className={styles.hoverTime}>{time}</span>
          ) : (
            <span className={styles.avatar} style={{ background: color }} title={labels.profileOf(name)} aria-hidden="true">
              {name.slice(0, 1).toUpperCase()}
            </span>
          )}
        </div>
        <div className={styles.content}>
          {grouped ? null : (
            <div className={styles.nameLine}>
              <span className={styles.author}>{name}</span>
              <span className={styles.time}>{time}</span>
              {message.editedAt && !message.deleted ? <span className={styles.edited}>{labels.edited}</span> : null}
            </div>
          )}
          {message.deleted ? (
            <div className={styles.deleted}>{labels.deleted}</div>
          ) : editing ? (
            <Editor message={message} onSave={(text) => void save(text)} onCancel={() => setEditing(false)} />
          ) : (
            <div className={styles.body} data-message-body="true">
              {message.replyToId ? (
                <button type="button" className={styles.replyQuote} onClick={() => callbacks.onJumpToMessage(message.replyToId!)}>
                  <span className={styles.replyAuthor}>{props.replyTarget ? props.replyTarget.authorUsername : ''}</span>
                  <span className={styles.replyText}>{props.replyTarget ? messagePreview(props.replyTarget, 120, labels.t) : '…'}</span>
                </button>
              ) : null}
              <MessageText content={parseAttachmentEnvelope(message.content)?.text ?? message.content} highlightMentions />
              {grouped && message.editedAt ? <span className={styles.edited}>{labels.edited}</span> : null}
            </div>
          )}
          {status === 'sending' ? <div className={styles.status} data-status-line="sending"><span className={styles.spinner} aria-hidden="true" /></div> : null}
          {status === 'sent' ? <div className={styles.status} data-status-line="sent" title={labels.sent}>✓</div> : null}
          {status === 'failed' ? (
            <button type="button" className={styles.retry} onClick={() => callbacks.onRetryMessage(message.id)}>{labels.failedRetry}</button>
          ) : null}
          {!message.deleted && message.reactions.length > 0 ? (
            <div className={styles.reactions}>
              {message.reactions.map((r) => {
                const mine = r.userIds.includes(currentUserId);
                const names = r.userIds.map((id) => usersById.get(id)?.username ?? id).join(', ');
                return (
                  <button key={r.emoji} type="button" className={mine ? styles.reactionMine : styles.reaction} title={names} aria-pressed={mine} onClick={() => toggleReaction(r.emoji)}>
                    <span>{r.emoji}</span> <span>{r.count}</span>
                  </button>
                );
              })}
            </div>
          ) : null}
        </div>
        {message.deleted || editing || !actionsMade ? null : (
          <div className={styles.actions} role="toolbar" aria-label={labels.actions}>
            <button type="button" onClick={() => setPicker((open) => !open)} title={labels.react} aria-label={labels.react}>☺</button>
            <button type="button" onClick={() => callbacks.setReplyingTo(message)} title={labels.reply} aria-label={labels.reply}>↩</button>
            {message.content.trim() ? <button type="button" onClick={copy}>{copied ? labels.copied : labels.copy}</button> : null}
            {own ? <button type="button" onClick={() => setEditing(true)}>{labels.edit}</button> : null}
            {own || (props.canDeleteMessages && message.status !== 'sending' && message.status !== 'failed') ? (
              <button type="button" onClick={() => callbacks.onDeleteMessage(message.id)}>{labels.delete}</button>
            ) : null}
          </div>
        )}
        {picker ? (
          <div className={styles.picker} role="dialog">
            {QUICK_REACTIONS.map((emoji) => {
              const mine = message.reactions.find((r) => r.emoji === emoji)?.userIds.includes(currentUserId);
              return (
                <button key={emoji} type="button" className={mine ? styles.reactionMine : undefined} onClick={() => { toggleReaction(emoji); setPicker(false); }}>
                  {emoji}
                </button>
              );
            })}
          </div>
        ) : null}
      </div>
    </div>
  );
});
