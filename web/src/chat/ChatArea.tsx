// The chat view of one server channel: header, timeline and the box to write in. It keeps no copy
// of the list; the shell hands it the channel's messages and the controller's callbacks.

import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Attachment, Message } from '../core/records/message';
import type { StickerPick } from '../stickers/StickerPicker';
import type { RoleTag } from '../core/records/server';
import type { User } from '../core/records/user';
import type { MessageRowCallbacks } from './MessageRow';
import { Composer } from './composer/Composer';
import type { UploadQuality } from './composer/compress';
import { Timeline } from './Timeline';
import { useChatTimelineMessages } from './timeline/useChatTimelineMessages';
import type { LiveVotes } from './content/PollCard';
import { useTaskEditor } from './content/useTaskEditor';
import { useChatMedia } from './media/useChatMedia';
import { useChannelPins, useChannelTools } from './header/channelTools';
import { useFileDrop } from './useFileDrop';
import headerStyles from './header/Header.module.css';
import { ActivityIndicator } from './activity/ActivityIndicator';
import { activityLine } from './activity/activityLine';
import { useActivityAnnouncements, useSendingActivity, type SendingActivity } from './activity/useActivityAnnouncements';
import { PlaybackScopeContext, type PlaybackScope } from './playback/usePlaybackItem';
import styles from './Chat.module.css';

export interface ChatAreaProps {
  channel: { id: string; name: string; canSendMessages?: boolean };
  messages: readonly Message[];
  users: readonly User[];
  currentUser: User;
  typingUsers?: readonly string[];
  /** Who records a voice message here, without me. */
  recordingUsers?: readonly string[];
  /** Name to what they are sending, without me. */
  activityUsers?: Readonly<Record<string, string>>;
  loadingMessages: boolean;
  messageError: string;
  hasMoreMessages: boolean;
  initialUnreadCount: number;
  canDeleteMessages?: boolean;
  /** The member may pin and unpin messages here. */
  canPinMessages?: boolean;
  /** Members online, shown beside a text channel's name when above 0. */
  headerOnlineCount?: number;
  onMenuClick?: () => void;
  menuVariant?: 'menu' | 'back';
  hideHeaderName?: boolean;
  hideHeaderActions?: boolean;
  headerEndSlot?: ReactNode;
  onProfileClick?: (userId: string) => void;
  onLoadMore: () => Promise<void>;
  onRetryMessages: () => void;
  onSendMessage: (content: string, replyToId: string | null, files?: File | File[], quality?: UploadQuality) => boolean;
  onTyping?: () => void;
  /** Sends a picked sticker (its attachment) with the reply being written. */
  onSendSticker?: (attachment: Attachment, replyToId: string | null) => boolean;
  /** The sticker picker's import action. */
  onOpenStickerImport?: () => void;
  onRecording?: () => void;
  onActivity?: (kind: SendingActivity) => void;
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
  /** Opens a message's discussion; without it rows offer none. */
  onOpenDiscussion?: (message: Message) => void;
  /** Each author's role in the server, shown beside their name; none in a conversation or a discussion. */
  roleTags?: ReadonlyMap<string, RoleTag>;
  /** Stands above the messages, inside the timeline (a discussion's source message). */
  timelineTopSlot?: ReactNode;
  /** The composer's hint in place of the channel's. */
  composerPlaceholder?: string;
  /** No "start of the channel" line (a discussion has none). */
  hideChannelStart?: boolean;
  /** Shown in place of the channel's welcome while there are no messages. */
  emptyState?: ReactNode;
}

export function ChatArea(props: ChatAreaProps) {
  const { t } = useTranslation();
  const { channel } = props;
  const pinsAndResult = useChannelPins(channel.id, props.messages);
  const timeline = useChatTimelineMessages(pinsAndResult.displayed, { resetKey: channel.id, ...pinsAndResult.timelineOptions });
  const [replyingTo, setReplyingTo] = useState<Message | null>(null);
  const usersById = useMemo(() => new Map(props.users.map((u) => [u.id, u])), [props.users]);
  const latest = props;
  const current = useRef(props);
  current.current = props;
  const onComposerSend = useCallback(
    (text: string, files: File | File[] | undefined, replyToId: string | null, quality?: UploadQuality) => current.current.onSendMessage(text, replyToId, files, quality),
    [],
  );

  // While the sticker picker is open, choosing a sticker is what the others read, before any upload.
  const [choosingSticker, setChoosingSticker] = useState(false);
  const sending = useSendingActivity(timeline.allMessages, props.currentUser.id);
  useActivityAnnouncements(choosingSticker ? 'sticker' : sending, props.onActivity);
  const onRecording = useCallback(() => current.current.onRecording?.(), []);
  const playbackScope = useMemo<PlaybackScope>(() => ({ target: (messageId) => ({ scope: 'channel', channelId: channel.id, messageId }) }), [channel.id]);
  const line = activityLine({ recording: props.recordingUsers ?? [], activity: props.activityUsers ?? {}, typing: props.typingUsers ?? [] }, t);

  const onComposerSticker = useCallback((pick: StickerPick, replyToId: string | null) => current.current.onSendSticker?.(pick.attachment, replyToId) ?? false, []);
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const media = useChatMedia({
    chatId: channel.id, messages: timeline.allMessages, users: props.users, scrollerRef,
    hasMoreMessages: props.hasMoreMessages, onLoadMoreMedia: props.onLoadMoreMedia,
  });
  const taskEditor = useTaskEditor({ users: props.users, currentUserId: props.currentUser.id, onEditMessage: (id, content, expected) => current.current.onEditMessage(id, content, expected) });
  const openTaskEditor = taskEditor.open;
  const tools = useChannelTools({
    channel, pinsAndResult, allMessages: timeline.allMessages,
    searchLoadedMessages: timeline.searchLoadedMessages, currentUserId: props.currentUser.id, usersById, focus: props.focus,
    onOpenLibrary: media.openLibrary, ...(props.onProfileClick ? { onProfileClick: props.onProfileClick } : {}),
    header: {
      ...(props.headerOnlineCount !== undefined ? { onlineCount: props.headerOnlineCount } : {}),
      ...(props.onMenuClick ? { onMenuClick: props.onMenuClick, menuVariant: props.menuVariant ?? 'menu' } : {}),
      hideName: props.hideHeaderName ?? false, hideActions: props.hideHeaderActions ?? false, endSlot: props.headerEndSlot,
    },
  });
  const canSend = channel.canSendMessages !== false;
  const drop = useFileDrop(canSend, (
    <div className={headerStyles.dropOverlay} data-region="chat-drop">
      <strong>{t('chatArea.dropFile')}</strong>
      <span>{t('chatArea.attachTo', { channel: channel.name })}</span>
    </div>
  ));
  const onTogglePin = props.canPinMessages ? tools.togglePin : undefined;
  const onOpenReaders = tools.openReaders;

  const callbacks: MessageRowCallbacks = useMemo(() => ({
    onReact: (id, emoji) => latest.onReact(id, emoji),
    onUnreact: (id, emoji) => latest.onUnreact(id, emoji),
    onEditMessage: (id, content, expected) => latest.onEditMessage(id, content, expected),
    onDeleteMessage: (id) => latest.onDeleteMessage(id),
    onRetryMessage: (id) => latest.onRetryMessage(id),
    onJumpToMessage: () => undefined,
    setReplyingTo: (message) => setReplyingTo(message),
    onEditTaskList: openTaskEditor,
    onTogglePin,
    onOpenReaders,
    ...(latest.onOpenDiscussion ? { onOpenDiscussion: latest.onOpenDiscussion } : {}),
    // The callbacks read the latest handlers through props captured per channel; rows stay memoised.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }), [channel.id, latest.onReact, latest.onUnreact, latest.onEditMessage, latest.onDeleteMessage, latest.onRetryMessage, latest.onOpenDiscussion, onTogglePin, onOpenReaders]);

  const empty = timeline.allMessages.length === 0;
  const prelude = (
    <div className={styles.prelude}>
      {props.timelineTopSlot}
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
      {!props.hasMoreMessages && !empty && !props.hideChannelStart ? <div className={styles.channelStart}>{t('chatArea.channelStart', { channel: channel.name })}</div> : null}
      {!props.loadingMessages && !props.messageError && empty && props.emptyState !== undefined ? <div className={styles.preludeState} data-empty-state="true">{props.emptyState}</div> : null}
      {!props.loadingMessages && !props.messageError && empty && props.emptyState === undefined ? (
        <div className={styles.preludeState}>
          <strong>{t('chatArea.welcome', { channel: channel.name })}</strong>
          <span>{t('chatArea.channelIntro', { channel: channel.name })}</span>
        </div>
      ) : null}
    </div>
  );

  return (
    <PlaybackScopeContext.Provider value={playbackScope}>
    <section className={styles.chatArea} data-mobile-chat-layout="true" data-region="chat" data-channel={channel.id} style={{ position: 'relative' }} {...drop.handlers}>
      {drop.overlay}
      {tools.top}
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
        focusMessageId={tools.focus?.messageId ?? null}
        focusRequest={tools.focus?.request ?? 0}
        pinnedIds={tools.pinnedIds}
        readers={tools.readers}
        roleTags={props.roleTags}
        onJump={tools.closePanels}
        onOpenMedia={media.openMedia}
        pollVotes={props.pollVotes}
        scrollerRef={scrollerRef}
      />
      {line ? <ActivityIndicator name={line.name} variant={line.kind} /> : null}
      <Composer
        channelId={channel.id}
        channelName={channel.name}
        canSendMessages={canSend}
        currentUserId={props.currentUser.id}
        users={props.users}
        replyingTo={replyingTo}
        replyAuthor={replyingTo ? usersById.get(replyingTo.authorId)?.username ?? replyingTo.authorUsername : ''}
        setReplyingTo={setReplyingTo}
        onSendMessage={onComposerSend}
        onTyping={props.onTyping}
        onSendSticker={props.onSendSticker ? onComposerSticker : undefined}
        onStickerPickerOpen={setChoosingSticker}
        onOpenStickerImport={props.onOpenStickerImport}
        onRecording={onRecording}
        droppedFiles={drop.dropped}
        {...(props.composerPlaceholder ? { placeholder: props.composerPlaceholder } : {})}
      />
      {media.layers}
      {taskEditor.layer}
    </section>
    </PlaybackScopeContext.Provider>
  );
}
