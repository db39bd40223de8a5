// One row of the timeline: avatar and name line, reply quote, formatted text, delivery status,
// reactions, and the actions a member may take on the message.

import { memo, useEffect, useRef, useState, type KeyboardEvent } from 'react';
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

export interface MessageRowProps {
  message: Message;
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

const timeFormat: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' };

function timeText(timestamp: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString('ru-RU', timeFormat);
}

function dateText(timestamp: string, locale: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString(locale, { day: 'numeric', month: 'long', year: 'numeric' });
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
  const { message, grouped, showDate, currentUserId, author, usersById, callbacks } = props;
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [picker, setPicker] = useState(false);
  const [copied, setCopied] = useState(false);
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
    >
      {showDate ? <div className={styles.daySeparator} role="separator"><span>{dateText(message.timestamp, props.dateLocale)}</span></div> : null}
      <div className={styles.rowInner}>
        <div className={styles.gutter}>
          {grouped ? (
            <span className={styles.hoverTime}>{time}</span>
          ) : (
            <span className={styles.avatar} style={{ background: color }} title={t('chatArea.profileOf', { name })} aria-hidden="true">
              {name.slice(0, 1).toUpperCase()}
            </span>
          )}
        </div>
        <div className={styles.content}>
          {grouped ? null : (
            <div className={styles.nameLine}>
              <span className={styles.author}>{name}</span>
              <span className={styles.time}>{time}</span>
              {message.editedAt && !message.deleted ? <span className={styles.edited}>{t('chatArea.edited')}</span> : null}
            </div>
          )}
          {message.deleted ? (
            <div className={styles.deleted}>{t('chatArea.deletedBracket')}</div>
          ) : editing ? (
            <Editor message={message} onSave={(text) => void save(text)} onCancel={() => setEditing(false)} />
          ) : (
            <div className={styles.body} data-message-body="true">
              {message.replyToId ? (
                <button type="button" className={styles.replyQuote} onClick={() => callbacks.onJumpToMessage(message.replyToId!)}>
                  <span className={styles.replyAuthor}>{props.replyTarget ? props.replyTarget.authorUsername : ''}</span>
                  <span className={styles.replyText}>{props.replyTarget ? messagePreview(props.replyTarget, 120, t) : '…'}</span>
                </button>
              ) : null}
              <MessageText content={parseAttachmentEnvelope(message.content)?.text ?? message.content} highlightMentions />
              {grouped && message.editedAt ? <span className={styles.edited}>{t('chatArea.edited')}</span> : null}
            </div>
          )}
          {status === 'sending' ? <div className={styles.status} data-status-line="sending"><span className={styles.spinner} aria-hidden="true" /></div> : null}
          {status === 'sent' ? <div className={styles.status} data-status-line="sent" title={t('chatArea.msgSent')}>✓</div> : null}
          {status === 'failed' ? (
            <button type="button" className={styles.retry} onClick={() => callbacks.onRetryMessage(message.id)}>{t('chatArea.msgFailedRetry')}</button>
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
        {message.deleted || editing ? null : (
          <div className={styles.actions} role="toolbar" aria-label={t('chatArea.actions')}>
            <button type="button" onClick={() => setPicker((open) => !open)} title={t('chatArea.react')} aria-label={t('chatArea.react')}>☺</button>
            <button type="button" onClick={() => callbacks.setReplyingTo(message)} title={t('chatArea.reply')} aria-label={t('chatArea.reply')}>↩</button>
            {message.content.trim() ? <button type="button" onClick={copy}>{copied ? t('friendModal.copied') : t('common.copy')}</button> : null}
            {own ? <button type="button" onClick={() => setEditing(true)}>{t('chatArea.edit')}</button> : null}
            {own || (props.canDeleteMessages && message.status !== 'sending' && message.status !== 'failed') ? (
              <button type="button" onClick={() => callbacks.onDeleteMessage(message.id)}>{t('chatArea.delete')}</button>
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
