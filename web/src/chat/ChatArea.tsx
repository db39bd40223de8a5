// The chat view of one server channel: header, timeline and the box to write in. It keeps no copy
// of the list; the shell hands it the channel's messages and the controller's callbacks.

import { useCallback, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import type { MessageRowCallbacks } from './MessageRow';
import { Composer } from './composer/Composer';
import type { UploadQuality } from './composer/compress';
import { Timeline } from './Timeline';
import { useChatTimelineMessages } from './timeline/useChatTimelineMessages';
import type { LiveVotes } from './content/PollCard';
import { useTaskEditor } from './content/useTaskEditor';
import { useChatMedia } from './media/useChatMedia';
import styles from './Chat.module.css';

export interface ChatAreaProps {
  channel: { id: string; name: string; canSendMessages?: boolean };
  messages: readonly Message[];
  users: readonly User[];
  currentUser: User;
  typingUsers?: readonly string[];
  loadingMessages: boolean;
  messageError: string;
  hasMoreMessages: boolean;
  initialUnreadCount: number;
  canDeleteMessages?: boolean;
  onLoadMore: () => Promise<void>;
  onRetryMessages: () => void;
  onSendMessage: (content: string, replyToId: string | null, files?: File | File[], quality?: UploadQuality) => boolean;
  onTyping?: () => void;
  onReact: (id: string, emoji: string) => void;
  onUnreact: (id: string, emoji: string) => void;
  onEditMessage: (id: string, content: string, expectedEditedAt: string | null) => Promise<boolean>;
  onDeleteMessage: (id: string) => void;
  onRetryMessage: (id: string) => void;
  /** A message to show, asked for from outside (a notification, a link). */
  focus?: { messageId: string; request: number } | null;
  /** The latest live vote counts by message id. */
  pollVotes?: Readonly<Record<string, LiveVotes>>;
  /** A page of older history for the media library, not stored in the timeline. */
  onLoadMoreMedia?: (oldestMessageId: string) => Promise<{ messages: Message[]; hasMore: boolean }>;
}

export function ChatArea(props: ChatAreaProps) {
  const { t } = useTranslation();
  const { channel } = props;
  const timeline = useChatTimelineMessages(props.messages, { resetKey: channel.id });
  const [replyingTo, setReplyingTo] = useState<Message | null>(null);
  const usersById = useMemo(() => new Map(props.users.map((u) => [u.id, u])), [props.users]);
  const latest = props;
  const current = useRef(props);
  current.current = props;
  const onComposerSend = useCallback(
    (text: string, files: File | File[] | undefined, replyToId: string | null, quality?: UploadQuality) => current.current.onSendMessage(text, replyToId, files, quality),
    [],
  );

  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const media = useChatMedia({
    chatId: channel.id, messages: timeline.allMessages, users: props.users, scrollerRef,
    hasMoreMessages: props.hasMoreMessages, onLoadMoreMedia: props.onLoadMoreMedia,
  });
  const taskEditor = useTaskEditor({ users: props.users, currentUserId: props.currentUser.id, onEditMessage: (id, content, expected) => current.current.onEditMessage(id, content, expected) });
  const openTaskEditor = taskEditor.open;

  const callbacks: MessageRowCallbacks = useMemo(() => ({
    onReact: (id, emoji) => latest.onReact(id, emoji),
    onUnreact: (id, emoji) => latest.onUnreact(id, emoji),
    onEditMessage: (id, content, expected) => latest.onEditMessage(id, content, expected),
    onDeleteMessage: (id) => latest.onDeleteMessage(id),
    onRetryMessage: (id) => latest.onRetryMessage(id),
    onJumpToMessage: () => undefined,
    setReplyingTo: (message) => setReplyingTo(message),
    onEditTaskList: openTaskEditor,
    // The callbacks read the latest handlers through props captured per channel; rows stay memoised.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }), [channel.id, latest.onReact, latest.onUnreact, latest.onEditMessage, latest.onDeleteMessage, latest.onRetryMessage]);

  const empty = timeline.allMessages.length === 0;
  const prelude = (
    <div className={styles.prelude}>
      {props.loadingMessages && empty ? (
        <div className={styles.preludeState}>
          <strong>{t('chatArea.loadingHistory')}</strong>
          <span>{t('chatArea.loadingHistorySub')}</span>
        </div>
      ) : null}
      {!props.loadingMessages && props.messageError && empty ? (
        <div className={styles.preludeState} role="alert">
          <strong>{t('chatArea.historyFailed')}</strong>
          <span>{props.messageError}</span>
          <button type="button" onClick={props.onRetryMessages}>{t('common.retry')}</button>
        </div>
      ) : null}
      {!props.hasMoreMessages && !empty ? <div className={styles.channelStart}>{t('chatArea.channelStart', { channel: channel.name })}</div> : null}
      {!props.loadingMessages && !props.messageError && empty ? (
        <div className={styles.preludeState}>
          <strong>{t('chatArea.welcome', { channel: channel.name })}</strong>
          <span>{t('chatArea.channelIntro', { channel: channel.name })}</span>
        </div>
      ) : null}
    </div>
  );

  return (
    <section className={styles.chatArea} data-mobile-chat-layout="true" data-region="chat" data-channel={channel.id}>
      <header className={styles.header}>
        <span className={styles.hash}>#</span>
        <h2 className={styles.channelName}>
          <button type="button" className={styles.channelNameButton} onClick={media.openLibrary} title={t('chatArea.openMediaLibrary')} data-testid="open-media-library">{channel.name}</button>
        </h2>
      </header>
      <Timeline
        channelId={channel.id}
        messages={timeline.allMessages}
        currentUser={props.currentUser}
        usersById={usersById}
        initialUnreadCount={props.initialUnreadCount}
        hasMoreMessages={props.hasMoreMessages}
        loadingMessages={props.loadingMessages}
        onLoadMore={props.onLoadMore}
        canDeleteMessages={props.canDeleteMessages ?? false}
        callbacks={callbacks}
        prelude={prelude}
        focusMessageId={props.focus?.messageId ?? null}
        focusRequest={props.focus?.request ?? 0}
        onOpenMedia={media.openMedia}
        pollVotes={props.pollVotes}
        scrollerRef={scrollerRef}
      />
      {props.typingUsers && props.typingUsers.length > 0 ? (
        <div className={styles.typing} data-region="typing">
          {props.typingUsers.length === 1 ? props.typingUsers[0] : props.typingUsers.length === 2 ? t('chatArea.typingTwo', { a: props.typingUsers[0], b: props.typingUsers[1] }) : t('chatArea.typingMany')}
        </div>
      ) : null}
      <Composer
        channelId={channel.id}
        channelName={channel.name}
        canSendMessages={channel.canSendMessages !== false}
        currentUserId={props.currentUser.id}
        users={props.users}
        replyingTo={replyingTo}
        replyAuthor={replyingTo ? usersById.get(replyingTo.authorId)?.username ?? replyingTo.authorUsername : ''}
        setReplyingTo={setReplyingTo}
        onSendMessage={onComposerSend}
        onTyping={props.onTyping}
      />
      {media.layers}
      {taskEditor.layer}
    </section>
  );
}
