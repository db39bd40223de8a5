// One row of the timeline: avatar and name line, reply quote, formatted text, delivery status,
// reactions, and the actions a member may take on the message.

import { memo, useEffect, useMemo, useRef, useState, type Dispatch, type KeyboardEvent, type SetStateAction } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { copyTextToClipboard } from '../core/clipboard';
import { UserAvatar } from '../core/media';
import type { Message } from '../core/records/message';
import type { RoleTag } from '../core/records/server';
import type { User } from '../core/records/user';
import { sizeLabel } from './attachments/kinds';
import { messageText } from './content/envelope';
import { structuredContent } from './content/structured';
import type { LiveVotes } from './content/PollCard';
import { canEditTaskList, type TaskList } from './content/taskList';
import type { VirtualVisibility } from './attachments/visibility';
import { RowAttachments, StructuredCard, type RowMedia } from './MessageContent';
import { MessageText } from './format/MessageText';
import { messagePreview } from './preview';
import { useCloseOnOutsidePress, useMessageGestures } from './gestures/useMessageGestures';
import { ReadersStrip } from './header/ChannelPanels';
import type { ReadersSummary } from './header/readers';
import { useOpenProfile } from '../social/ProfileOpener';
import { RoleBadgeView } from '../server/RoleBadge';
import styles from './Chat.module.css';

/** After a touch acted on a menu button, the browser's click of that same tap is ignored for this long. */
export const MENU_CLICK_AFTER_TOUCH_MS = 650;

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '😡', '🔥', '🎉', '👀', '🙏', '✅', '🚀'] as const;

export interface MessageRowCallbacks {
  onReact(id: string, emoji: string): void;
  onUnreact(id: string, emoji: string): void;
  onEditMessage(id: string, content: string, expectedEditedAt: string | null): Promise<boolean> | boolean;
  onDeleteMessage(id: string): void;
  onRetryMessage(id: string): void;
  onJumpToMessage(id: string): void;
  setReplyingTo(message: Message): void;
  /** Pins or unpins the message; without it the row offers no pin. */
  onTogglePin?(id: string, pinned: boolean): void;
  /** Opens the panel of who read one's own message; without it the row offers no Read by. */
  onOpenReaders?(id: string): void;
  /** Opens a task list in its composer to edit; without it a task list offers no Edit. */
  onEditTaskList?(message: Message, task: TaskList): void;
  /** Opens the message's discussion; without it (discussions off) rows offer no Discuss and no tab. */
  onOpenDiscussion?(message: Message): void;
}

/**
 * Which message is in edit, and its draft, belong to the timeline rather than the row: a row
 * scrolled out of the list unmounts, and the words typed must still be there when it comes back;
 * one id also means one message in edit at a time.
 */
export interface RowEditCallbacks {
  setEditingId: Dispatch<SetStateAction<string | null>>;
  setEditDraft: Dispatch<SetStateAction<string>>;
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
  preparing: string;
  uploading: string;
  processing: string;
  actions: string;
  react: string;
  reply: string;
  copy: string;
  copied: string;
  edit: string;
  delete: string;
  readBy: string;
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
    preparing: t('chat.preparingFile'),
    uploading: t('chat.uploadingFile'),
    processing: t('chat.processingFile'),
    actions: t('chatArea.actions'),
    react: t('chatArea.react'),
    reply: t('chatArea.reply'),
    copy: t('common.copy'),
    copied: t('friendModal.copied'),
    edit: t('chatArea.edit'),
    delete: t('chatArea.delete'),
    readBy: t('chatArea.readBy'),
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
  /** The text names the member reading it. */
  mentionsMe: boolean;
  /** The oldest message the member had not read when the channel opened: a line above it. */
  firstUnread: boolean;
  /** This message is the one in edit, with `editDraft` as the editor's text. */
  isEditing: boolean;
  editDraft: string;
  callbacks: MessageRowCallbacks & RowEditCallbacks;
  /** The timeline's media settings, the same object for every row. */
  media?: RowMedia;
  /** Whether the row is near enough to the view to load its files, from the timeline's own list. */
  visibility?: VirtualVisibility;
  /** The latest live vote counts of this message's poll. */
  liveVotes?: LiveVotes | null;
  /** Polls are shown without votes (a direct conversation). */
  readOnlyPolls?: boolean;
  /** Whether the channel's pins hold the message; the message's own mark when not given. */
  pinned?: boolean;
  /** Who read one's own message, for the strip under it. */
  readers?: ReadersSummary;
  /** The author's role in the server, beside their name; none outside a server. */
  roleTag?: RoleTag | undefined;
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

interface EditorProps {
  draft: string;
  /** Taken only when the member opened the editor, not when its row comes back into view. */
  autoFocus: boolean;
  label: string;
  onDraft: (text: string) => void;
  onSave: (text: string) => void;
  onCancel: () => void;
}

function Editor({ draft, autoFocus, label, onDraft, onSave, onCancel }: EditorProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (autoFocus) ref.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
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
      <textarea ref={ref} rows={2} value={draft} onChange={(e) => onDraft(e.target.value)} onKeyDown={onKey} className={styles.editorInput} aria-label={label} data-message-gesture-allow="true" />
      <div className={styles.editorHints}>
        <span>{t('chat.editSave')}</span>
        <span>{t('chat.editCancel')}</span>
      </div>
    </div>
  );
}

/** "{loaded} / {total}" of a sending message's files, in the size format of attachments. */
export function uploadBytesText(loaded: number | undefined, total: number | undefined): string {
  if (!total || total <= 0) return '';
  return `${sizeLabel(Math.min(loaded ?? 0, total)) || '0 B'} / ${sizeLabel(total)}`;
}

/**
 * The time and, for one's own messages, how the send went, on the text's last line: a footer of
 * its own would open a gap under every message.
 */
function Footer({ message, time, labels, onRetry }: { message: Message; time: string; labels: RowLabels; onRetry: (id: string) => void }) {
  const status = message.status;
  const files = message.localAttachmentFile !== undefined || (message.localAttachmentFiles?.length ?? 0) > 0;
  const stage = message.localUploadStage;
  return (
    <span className={styles.footer} data-status-line={status}>
      <span className={styles.footerTime}>{time}</span>
      {status === 'sending' ? (
        <>
          <span className={styles.spinner} aria-hidden="true" />
          {files ? (
            <span className={styles.uploadStage} data-upload-stage={stage ?? 'preparing'}>
              {stage === 'processing' ? labels.processing : stage === 'uploading' ? labels.uploading : labels.preparing}
              {message.localUploadTotal ? <span className={styles.uploadBytes}> {uploadBytesText(message.localUploadLoaded, message.localUploadTotal)}</span> : null}
            </span>
          ) : null}
        </>
      ) : null}
      {status === 'sent' && message.readByRecipient ? <span className={styles.sent} role="img" aria-label={labels.t('chatArea.msgRead')} title={labels.t('chatArea.msgRead')}>✓✓</span> : null}
      {status === 'sent' && !message.readByRecipient ? <span className={styles.sent} role="img" aria-label={labels.sent} title={labels.sent}>✓</span> : null}
      {status === 'failed' ? (
        <button type="button" className={styles.retry} onClick={() => onRetry(message.id)}>{labels.failedRetry}</button>
      ) : null}
    </span>
  );
}

export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, labels, grouped, showDate, currentUserId, author, usersById, callbacks } = props;
  const openProfile = useOpenProfile();
  const profileKeys = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      openProfile(message.authorId, event.currentTarget);
    }
  };
  const isEditing = props.isEditing;
  // Set by this row's Edit: a row that mounts with an edit under way (scrolled back into view)
  // leaves the focus where the member has it, perhaps the composer.
  const focusEditor = useRef(false);
  const startEdit = () => {
    focusEditor.current = true;
    callbacks.setEditDraft(message.content);
    callbacks.setEditingId(message.id);
  };
  // Only this row's own edit ends: another message may have been taken into edit meanwhile.
  const endEdit = () => callbacks.setEditingId((current) => (current === message.id ? null : current));
  const [isEmojiOpen, setEmojiOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  // The actions show only while the row is hovered or holds the focus, so they are made the first
  // time either happens: a row that scrolls past never builds them.
  const [actionsMade, setActionsMade] = useState(false);
  const makeActions = actionsMade ? undefined : () => setActionsMade(true);
  const own = message.authorId === currentUserId;
  // On touch the actions and the reactions open by a long press and stay until a press elsewhere.
  const [isSheetOpen, setSheetOpen] = useState(false);
  const gestures = useMessageGestures({
    messageId: message.id, own, deleted: message.deleted === true,
    onLongPress: () => {
      if (message.deleted || isEditing) return;
      setActionsMade(true);
      setSheetOpen((open) => !open);
      setEmojiOpen((open) => !open);
    },
    onReply: () => replyNow(),
    onDoubleTap: () => {
      if (!message.deleted) toggleReaction('❤️');
    },
  });
  const rowRef = useRef<HTMLDivElement>(null);
  // Every action of the menu closes the long-press sheet once it has acted.
  const closeSheet = () => {
    setSheetOpen(false);
    setEmojiOpen(false);
  };
  const act = (run: () => void) => () => {
    run();
    if (isSheetOpen) closeSheet();
  };
  // On touch a menu button acts on the finger's lift; the click the browser makes of the same tap
  // (up to 650 ms later) is then not a second press. Mouse clicks act as they always do.
  const touchActedAt = useRef(0);
  const menu = (run: () => void) => ({
    onPointerUp: (event: React.PointerEvent<HTMLButtonElement>) => {
      if (event.pointerType === 'mouse') return;
      event.preventDefault();
      touchActedAt.current = Date.now();
      run();
    },
    onClick: () => {
      if (Date.now() - touchActedAt.current < MENU_CLICK_AFTER_TOUCH_MS) return;
      run();
    },
  });
  const replyNow = () => {
    closeSheet();
    callbacks.setReplyingTo(message);
    const region = rowRef.current?.closest('[data-region="dm"], [data-region="chat"]');
    requestAnimationFrame(() => region?.querySelector<HTMLTextAreaElement>('[data-testid="composer-input"]')?.focus());
  };
  useCloseOnOutsidePress(isSheetOpen, () => {
    setSheetOpen(false);
    setEmojiOpen(false);
  });
  const name = author?.username || message.authorUsername || message.authorId.slice(0, 8);
  const time = timeText(message.timestamp);
  const status = own && !message.deleted ? message.status : undefined;
  const text = messageText(message.content);
  const structured = useMemo(() => structuredContent(message.content), [message.content]);
  const copyable = text.trim() !== '' && structured === null;
  // Polls are never edited; a task list is edited in its composer, by whoever the list lets edit.
  const editTask = structured?.kind === 'tasks' && callbacks.onEditTaskList && canEditTaskList(structured.task, currentUserId, message.authorId)
    ? () => callbacks.onEditTaskList!(message, structured.task)
    : null;
  const canEdit = structured ? editTask !== null : own;
  const pinned = props.pinned ?? Boolean(message.pinnedBy);
  const readers = own && !message.deleted && props.readers?.available && props.readers.count > 0 ? props.readers : null;
  // A comment is never the source of a discussion of its own.
  const discuss = callbacks.onOpenDiscussion && !message.discussionParentId ? () => callbacks.onOpenDiscussion!(message) : null;
  const comments = message.discussionCommentCount ?? 0;

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const save = async (text: string) => {
    const ok = await callbacks.onEditMessage(message.id, text, message.editedAt ?? null);
    if (ok !== false) endEdit();
  };

  const toggleReaction = (emoji: string) => {
    const mine = message.reactions.find((r) => r.emoji === emoji)?.userIds.includes(currentUserId);
    if (mine) callbacks.onUnreact(message.id, emoji);
    else callbacks.onReact(message.id, emoji);
  };

  const copy = () => {
    void copyTextToClipboard(text).then((ok) => {
      if (ok) setCopied(true);
    });
  };

  return (
    <div
      id={`msg-${message.id}`}
      data-message-id={message.id}
      data-status={message.status ?? ''}
      data-mentions-me={props.mentionsMe ? 'true' : undefined}
      data-highlighted={props.isHighlighted ? 'true' : undefined}
      className={[styles.row, grouped ? styles.grouped : '', props.mentionsMe ? styles.mentionsMe : '', props.isHighlighted ? styles.highlighted : ''].join(' ')}
      onPointerEnter={makeActions}
      onFocus={makeActions}
      ref={rowRef}
      {...gestures.handlers}
      style={{ touchAction: 'pan-y', ...gestures.style }}
      data-long-pressing={gestures.longPressing ? 'true' : undefined}
      data-swiping-reply={gestures.swiping ? 'true' : undefined}
      data-swipe-reply-ready={gestures.swipeReady ? 'true' : undefined}
      data-actions-open={isSheetOpen ? 'true' : undefined}
    >
      {showDate ? <div className={styles.daySeparator} role="separator"><span>{dateText(message.timestamp, props.dateLocale)}</span></div> : null}
      {props.firstUnread ? <div className={styles.unreadLine} role="separator" data-unread-divider="true" /> : null}
      <div className={styles.rowInner} style={{ transform: 'translateX(var(--message-swipe-x, 0px))', transition: gestures.swiping ? 'none' : 'transform 0.24s' }}>
        <div className={styles.gutter}>
          {grouped ? (
            <span className={styles.hoverTime}>{time}</span>
          ) : (
            <span className={styles.avatar} title={labels.profileOf(name)} data-avatar-of={message.authorId} role="button" tabIndex={0} onClick={(e) => openProfile(message.authorId, e.currentTarget)} onKeyDown={profileKeys}>
              <UserAvatar userId={message.authorId} username={author?.username ?? message.authorUsername} avatarUrl={author?.avatarUrl ?? null} color={author?.avatarColor ?? null} title={labels.profileOf(name)} />
            </span>
          )}
        </div>
        <div className={styles.content}>
          {grouped ? null : (
            <div className={styles.nameLine}>
              <span className={styles.author} role="button" tabIndex={0} onClick={(e) => openProfile(message.authorId, e.currentTarget)} onKeyDown={profileKeys} data-author-of={message.authorId}>{name}</span>
              {props.roleTag ? <RoleBadgeView tag={props.roleTag} variant="inline" title={labels.t('roleBadge.role', { name: props.roleTag.name })} /> : null}
              <span className={styles.time}>{time}</span>
              {message.editedAt && !message.deleted ? <span className={styles.edited}>{labels.edited}</span> : null}
            </div>
          )}
          {message.deleted ? (
            <div className={styles.deleted}>{labels.deleted}</div>
          ) : isEditing ? (
            <Editor draft={props.editDraft} autoFocus={focusEditor.current} label={labels.edit} onDraft={callbacks.setEditDraft} onSave={(draft) => void save(draft)} onCancel={endEdit} />
          ) : (
            <div className={styles.body} data-message-body="true">
              {message.replyToId ? (
                <button type="button" className={styles.replyQuote} onClick={() => callbacks.onJumpToMessage(message.replyToId!)}>
                  <span className={styles.replyAuthor}>{props.replyTarget ? props.replyTarget.authorUsername : ''}</span>
                  <span className={styles.replyText}>{props.replyTarget ? messagePreview(props.replyTarget, 120, labels.t) : '…'}</span>
                </button>
              ) : null}
              {structured ? (
                <>
                  <StructuredCard structured={structured} message={message} channelId={props.media?.channelId ?? message.channelId ?? ''} currentUserId={currentUserId} usersById={usersById} liveVotes={props.liveVotes} readOnlyPolls={props.readOnlyPolls ?? false} onEdit={(content, expected) => void callbacks.onEditMessage(message.id, content, expected)} />
                  {status ? <Footer message={message} time={time} labels={labels} onRetry={callbacks.onRetryMessage} /> : null}
                </>
              ) : (
                <MessageText content={text} highlightMentions trailing={status ? <Footer message={message} time={time} labels={labels} onRetry={callbacks.onRetryMessage} /> : undefined} />
              )}
              <RowAttachments message={message} media={props.media} visibility={props.visibility} own={own} />
              {grouped && message.editedAt ? <span className={styles.edited}>{labels.edited}</span> : null}
            </div>
          )}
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
          {discuss && !message.deleted && comments > 0 ? (
            <button type="button" className={styles.discussionTab} onClick={discuss} title={labels.t('chatArea.openDiscussion')} data-discussion-tab="true">
              {labels.t('chatArea.discussionWithCount', { count: comments })}
            </button>
          ) : null}
          {readers && callbacks.onOpenReaders ? (
            <ReadersStrip summary={readers} label={labels.t('chatArea.readersCount', { count: readers.count })} usersById={usersById} onOpen={() => callbacks.onOpenReaders!(message.id)} />
          ) : null}
        </div>
        {message.deleted || isEditing || !actionsMade ? null : (
          <div className={styles.actions} role="toolbar" aria-label={labels.actions} data-mobile-message-actions="true" style={isSheetOpen ? { display: 'flex' } : undefined}>
            <button type="button" {...menu(() => setEmojiOpen((open) => !open))} title={labels.react} aria-label={labels.react}>☺</button>
            <button type="button" {...menu(replyNow)} title={labels.reply} aria-label={labels.reply}>↩</button>
            {discuss ? <button type="button" {...menu(() => { setSheetOpen(false); setEmojiOpen(false); discuss(); })} data-action="discuss">{labels.t('chatArea.discuss')}</button> : null}
            {copyable ? <button type="button" {...menu(act(copy))}>{copied ? labels.copied : labels.copy}</button> : null}
            {own && callbacks.onOpenReaders && message.status !== 'sending' && message.status !== 'failed' ? (
              <button type="button" {...menu(act(() => callbacks.onOpenReaders!(message.id)))} data-action="read-by">{labels.readBy}</button>
            ) : null}
            {callbacks.onTogglePin && structured?.kind !== 'poll' && message.status !== 'sending' && message.status !== 'failed' ? (
              <button type="button" {...menu(act(() => callbacks.onTogglePin!(message.id, pinned)))} data-action={pinned ? 'unpin' : 'pin'}>{labels.t(pinned ? 'chatArea.unpin' : 'chatArea.pin')}</button>
            ) : null}
            {canEdit ? <button type="button" {...menu(act(() => (editTask ? editTask() : startEdit())))}>{labels.edit}</button> : null}
            {own || (props.canDeleteMessages && message.status !== 'sending' && message.status !== 'failed') ? (
              <button type="button" {...menu(act(() => callbacks.onDeleteMessage(message.id)))}>{labels.delete}</button>
            ) : null}
          </div>
        )}
        {isEmojiOpen ? (
          <div className={styles.picker} role="dialog" aria-label={labels.react} data-mobile-message-actions="true">
            {QUICK_REACTIONS.map((emoji) => {
              const mine = message.reactions.find((r) => r.emoji === emoji)?.userIds.includes(currentUserId);
              return (
                <button key={emoji} type="button" className={mine ? styles.reactionMine : undefined} {...menu(() => { toggleReaction(emoji); closeSheet(); })}>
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
