// The box under the timeline: reply bar, suggestions, chosen files with their quality, the text
// and the send button. Enter sends, Shift+Enter starts a new line; on the phone layout, where a
// keyboard's Enter key is the only way to break a line, Enter starts a new line and the button sends.

import { memo, useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../../core/records/message';
import { messagePreview } from '../preview';
import { AttachMenu } from './AttachMenu';
import { StickerButton } from '../../stickers/StickerButton';
import type { StickerPick } from '../../stickers/StickerPicker';
import { CircleOverlay, RecordButton, RecordingStrip } from '../recorder/RecordControls';
import { useRecordControls } from '../recorder/useRecordControls';
import recorderStyles from '../recorder/Recorder.module.css';
import { compressible } from './compress';
import { FILE_ACCEPT, sizeLabel, type FormatKind, type MentionCandidate } from './rules';
import { useComposer, type SendHandler } from './useComposer';
import { useMediaQuery } from '../../app/layout/useMediaQuery';
import { MOBILE_LAYOUT_QUERY } from '../../core/viewport/mobileViewport';
import { usePreparedSize } from './usePreparedSize';
import styles from './Composer.module.css';

export interface ComposerProps {
  channelId: string;
  channelName: string;
  canSendMessages: boolean;
  currentUserId: string;
  users: readonly MentionCandidate[];
  replyingTo: Message | null;
  replyAuthor: string;
  setReplyingTo: (message: Message | null) => void;
  onSendMessage: SendHandler;
  onTyping?: (() => void) | undefined;
  /** Told at once and every two seconds while a voice message records. */
  onRecording?: (() => void) | undefined;
  /** Sends a picked sticker with the reply being written; without it the sticker button stays disabled. */
  onSendSticker?: ((pick: StickerPick, replyToId: string | null) => boolean) | undefined;
  /** The sticker picker's import action. */
  onOpenStickerImport?: (() => void) | undefined;
  /** Told when the sticker picker opens and closes. */
  onStickerPickerOpen?: ((open: boolean) => void) | undefined;
  /** What the empty box says; the channel's own line when missing. */
  placeholder?: string;
  /** Files dropped on the view around the box; each new `request` adds them to the chosen ones. */
  droppedFiles?: { files: readonly File[]; request: number } | null;
}

const THUMBS = 6;
const FORMATS: ReadonlyArray<{ kind: FormatKind; mark: string }> = [
  { kind: 'bold', mark: 'B' }, { kind: 'italic', mark: 'I' }, { kind: 'code', mark: '</>' }, { kind: 'quote', mark: '❝' }, { kind: 'list', mark: '•' },
];

function Thumb({ file }: { file: File }) {
  const url = useMemo(() => (file.type.startsWith('image/') || file.type.startsWith('video/') ? URL.createObjectURL(file) : ''), [file]);
  useEffect(() => () => {
    if (url) URL.revokeObjectURL(url);
  }, [url]);
  if (url && file.type.startsWith('image/')) return <img className={styles.thumb} src={url} alt="" />;
  if (url) return <video className={styles.thumb} src={url} muted playsInline preload="metadata" />;
  return (
    <span className={`${styles.thumb} ${styles.fileIcon}`} aria-hidden="true">
      <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinejoin="round"><path d="M6 3h8l4 4v14H6z" /><path d="M14 3v4h4" /></svg>
    </span>
  );
}

// Memoised: the chat view re-renders with every live message, the box being written in need not.
export const Composer = memo(function Composer(props: ComposerProps) {
  const { t } = useTranslation();
  const mobile = useMediaQuery(MOBILE_LAYOUT_QUERY);
  const c = useComposer({
    mobile,
    channelId: props.channelId,
    canSendMessages: props.canSendMessages,
    currentUserId: props.currentUserId,
    taskAssigneeUsers: props.users,
    replyingTo: props.replyingTo,
    setReplyingTo: props.setReplyingTo,
    onSendMessage: props.onSendMessage,
    onTyping: props.onTyping,
  });
  const { droppedFiles } = props;
  const choose = c.setSelectedFiles;
  useEffect(() => {
    if (droppedFiles && droppedFiles.files.length > 0) choose([...droppedFiles.files]);
  }, [droppedFiles, choose]);
  const prepared = usePreparedSize(c.selectedFiles, c.uploadQuality);
  const files = c.selectedFiles;
  const showQuality = files.some(compressible);
  const disabled = !props.canSendMessages;
  // A recording goes out as a message of its own with no text, answering the reply being written.
  const rec = useRecordControls({
    chatId: props.channelId,
    disabled: disabled || c.uploading,
    onRecording: props.onRecording,
    onSend: (file) => {
      const replyTo = props.replyingTo?.id ?? null;
      props.setReplyingTo(null);
      return props.onSendMessage('', file, replyTo, c.uploadQuality);
    },
  });
  // A sticker goes out at once as a message of its own, answering the reply being written.
  const sendSticker = (pick: StickerPick): boolean => {
    if (disabled || c.uploading || !props.onSendSticker) return false;
    const started = props.onSendSticker(pick, props.replyingTo?.id ?? null);
    if (started) props.setReplyingTo(null);
    return started;
  };
  // A poll or a task list goes out as a message of its own, answering the reply being written.
  const sendContent = (content: string): boolean => {
    if (disabled) return false;
    const started = props.onSendMessage(content, undefined, props.replyingTo?.id ?? null, c.uploadQuality);
    if (started) props.setReplyingTo(null);
    return started;
  };

  return (
    <div
      className={styles.composer}
      data-region="composer"
      data-dragging={c.draggingFile ? 'true' : undefined}
      onDragEnter={c.handleDragEnter}
      onDragOver={c.handleDragOver}
      onDragLeave={c.handleDragLeave}
      onDrop={c.handleDrop}
    >
      {props.replyingTo ? (
        <div className={styles.replyBar} data-region="reply-bar">
          <span className={styles.replyText}>
            <strong>{t('chatArea.replyTo')} {props.replyAuthor}</strong>
            <span>{messagePreview(props.replyingTo, 80, t)}</span>
          </span>
          <button type="button" onClick={() => props.setReplyingTo(null)} aria-label={t('chatArea.cancel')} title={t('chatArea.cancel')}>×</button>
        </div>
      ) : null}
      {files.length > 0 ? (
        <div className={styles.files} data-region="composer-files" data-count={files.length}>
          <div className={styles.thumbs}>
            {files.slice(0, THUMBS).map((file, i) => <Thumb key={`${i}:${file.name}`} file={file} />)}
            {files.length > THUMBS ? <span className={styles.more}>+{files.length - THUMBS}</span> : null}
          </div>
          <div className={styles.fileText}>
            <span className={styles.fileName}>{files.length === 1 ? files[0]!.name || t('chat.attachment') : t('mediaLibrary.count', { count: files.length })}</span>
            <span className={styles.fileSize} data-testid="composer-prepared-size">{c.uploading ? t('chat.loadingAttachment') : sizeLabel(prepared.size)}</span>
          </div>
          {showQuality ? (
            <div className={styles.quality} role="group" aria-label={t('chatArea.mediaQuality')}>
              {(['compressed', 'original'] as const).map((q) => (
                <button key={q} type="button" aria-pressed={c.uploadQuality === q} onClick={() => c.setUploadQuality(q)}>
                  {t(q === 'compressed' ? 'chatArea.compressMedia' : 'chatArea.originalMedia')}
                </button>
              ))}
            </div>
          ) : null}
          <button type="button" className={styles.remove} onClick={c.clearFiles} aria-label={t('dm.removeAttachment')} title={t('dm.removeAttachment')}>×</button>
        </div>
      ) : null}
      {c.filteredMentions.length > 0 ? (
        <ul className={styles.suggestions} role="listbox" data-region="mention-suggestions">
          {c.filteredMentions.map((user, index) => (
            <li key={user.id} role="option" aria-selected={index === 0} onMouseDown={(e) => {
              e.preventDefault();
              c.insertMention(user);
            }}>
              <span className={styles.avatar} style={{ background: user.avatarColor ?? undefined }}>{user.username.slice(0, 1).toUpperCase()}</span>
              <span>{user.username}</span>
              <span className={styles.handle}>@{user.nickname || user.username}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {c.filteredSlash.length > 0 ? (
        <ul className={styles.suggestions} role="listbox" aria-label={t('chatArea.commands')} data-region="slash-suggestions">
          <li className={styles.heading} role="presentation">{t('chatArea.commands')}</li>
          {c.filteredSlash.map((command) => (
            <li key={command.name} role="option" aria-selected="false" onMouseDown={(e) => {
              e.preventDefault();
              c.insertSlash(command.name);
            }}>
              <strong>{command.name}</strong>
              {command.argKey ? <span className={styles.handle}>{t(command.argKey)}</span> : null}
              <span className={styles.desc}>{t(command.descKey)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {c.textSelectionActive && !disabled && !c.uploading ? (
        <div className={styles.formatBar} role="toolbar" aria-label={t('chatArea.formatSelected')} data-region="format-toolbar">
          {FORMATS.map(({ kind, mark }) => (
            <button key={kind} type="button" aria-label={t(`chatArea.${kind}`)} title={t(`chatArea.${kind}`)} data-format={kind} onMouseDown={(e) => {
              e.preventDefault();
              c.formatSelectedText(kind);
            }}>{mark}</button>
          ))}
        </div>
      ) : null}
      {rec.error ? <p className={recorderStyles.error} role="alert" data-testid="recorder-error">{rec.error}</p> : null}
      <CircleOverlay rec={rec} />
      <div className={styles.row}>
        <AttachMenu disabled={disabled || c.uploading} users={props.users} currentUserId={props.currentUserId} onPickFiles={() => c.fileInput.current?.click()} onSendContent={sendContent} />
        <input
          ref={c.fileInput}
          type="file"
          multiple
          accept={FILE_ACCEPT}
          hidden
          data-testid="composer-file-input"
          onChange={(e) => c.setSelectedFiles(Array.from(e.target.files ?? []))}
        />
        <textarea
          ref={c.textarea}
          className={styles.input}
          rows={1}
          disabled={disabled}
          placeholder={disabled ? t('chatArea.noSendPermission') : props.placeholder ?? t('chatArea.messagePlaceholder', { channel: props.channelName })}
          onInput={c.handleInput}
          onKeyDown={c.handleKeyDown}
          onPaste={c.handlePaste}
          onSelect={c.updateTextSelection}
          onBlur={c.updateTextSelection}
          data-testid="composer-input"
          hidden={rec.recording}
        />
        {rec.recording ? null : <StickerButton className={styles.attach} disabled={disabled || c.uploading || !props.onSendSticker} onSend={sendSticker} onImport={props.onOpenStickerImport} onOpenChange={props.onStickerPickerOpen} />}
        {rec.recording ? <RecordingStrip rec={rec} /> : null}
        {(c.hasText || files.length > 0) && !rec.recording ? (
          <button type="button" className={styles.send} disabled={disabled || c.uploading} onMouseDown={(e) => e.preventDefault()} onClick={() => c.submit()} aria-label={t('common.send')} title={t('common.send')} data-testid="composer-send">➤</button>
        ) : <RecordButton rec={rec} disabled={disabled || c.uploading} />}
      </div>
    </div>
  );
});
