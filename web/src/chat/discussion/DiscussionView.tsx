// The open discussion: the chat view set up for a thread, with its source message above the
// comments. Comments are sent by the discussion controller; edits, deletions and reactions go
// through the channel's commands, since the comments are the channel's messages.

import { useCallback, useEffect, useMemo, useSyncExternalStore, type PointerEvent, type TouchEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../../core/records/message';
import type { User } from '../../core/records/user';
import { ChatArea } from '../ChatArea';
import type { ChannelMessages, ChatCommands, MessageMapState } from '../channelMessages';
import type { ShellStore } from '../ChannelChat';
import type { UploadQuality } from '../composer/compress';
import type { SendOptions } from '../sendFiles';
import type { ActiveDiscussion } from './discussionState';
import type { Discussions } from './discussions';
import { SourceCard } from './SourceCard';
import styles from './Discussion.module.css';

export interface DiscussionViewProps<S extends MessageMapState> {
  store: ShellStore<S>;
  discussions: Discussions;
  channelMessages: ChannelMessages;
  socket: ChatCommands | null;
  currentUser: User;
  users: readonly User[];
  typingNames: readonly string[];
  recordingNames?: readonly string[];
  activityNames?: Readonly<Record<string, string>>;
  canDeleteMessages?: boolean;
  focus?: { messageId: string; request: number } | null;
}

const NO_MESSAGES: Message[] = [];
const NOTHING: ActiveDiscussion | null = null;
const noMore = () => Promise.resolve();
// The close button's presses stay its own: the timeline's gestures never see them.
const keepPress = (event: PointerEvent | TouchEvent) => event.stopPropagation();

export function DiscussionView<S extends MessageMapState>(props: DiscussionViewProps<S>) {
  const { store, discussions, channelMessages, socket, currentUser } = props;
  const { t } = useTranslation();
  // Edits of comments are confirmed by the gateway like any channel message's.
  useEffect(() => (socket ? channelMessages.attach(socket) : undefined), [channelMessages, socket]);
  const discussion = useSyncExternalStore(store.subscribe, () => store.get().discussion ?? NOTHING);
  const channelId = discussion?.channelId ?? '';
  const close = discussions.closeDiscussion;

  const onSendMessage = useCallback((content: string, replyToId: string | null, files?: File | File[], quality?: UploadQuality) => {
    const send: SendOptions = {};
    if (files) send.files = files;
    if (quality) send.quality = quality;
    return discussions.sendDiscussionComment(content, replyToId, send);
  }, [discussions]);
  const onReact = useCallback((id: string, emoji: string) => channelMessages.handleChannelReact(channelId, id, emoji), [channelMessages, channelId]);
  const onUnreact = useCallback((id: string, emoji: string) => channelMessages.handleChannelUnreact(channelId, id, emoji), [channelMessages, channelId]);
  const onEditMessage = useCallback((id: string, content: string, expected: string | null) => channelMessages.handleEditChannelMessage(channelId, id, content, expected), [channelMessages, channelId]);
  const onDeleteMessage = useCallback((id: string) => channelMessages.handleDeleteChannelMessage(channelId, id), [channelMessages, channelId]);
  const onRetryMessages = useCallback(() => void discussions.refreshActiveDiscussion(), [discussions]);
  const typingUsers = useMemo(() => props.typingNames.filter((name) => name !== currentUser.username), [props.typingNames, currentUser.username]);
  const recordingUsers = useMemo(() => (props.recordingNames ?? []).filter((name) => name !== currentUser.username), [props.recordingNames, currentUser.username]);
  const activityUsers = useMemo(() => {
    const others: Record<string, string> = { ...(props.activityNames ?? {}) };
    delete others[currentUser.username];
    return others;
  }, [props.activityNames, currentUser.username]);
  const parent = discussion?.parent ?? null;
  const author = parent ? props.users.find((u) => u.id === parent.authorId) : undefined;
  const source = useMemo(() => (parent ? <SourceCard message={parent} author={author} /> : null), [parent, author]);
  const closeButton = (
    <button type="button" className={styles.close} onClick={close} onPointerDown={keepPress} onTouchStart={keepPress} data-touch-longpress-ignore="true" data-action="close-discussion" aria-label={t('common.close')} title={t('common.close')}>
      ✕
    </button>
  );

  if (!discussion) return null;
  return (
    <div data-region="discussion" data-discussion={discussion.parentId} style={{ display: 'contents' }}>
      <ChatArea
        key={`${discussion.channelId}:${discussion.parentId}`}
        channel={{ id: discussion.channelId, name: t('chatArea.discussion') }}
        messages={discussion.messages ?? NO_MESSAGES}
        users={props.users}
        currentUser={currentUser}
        typingUsers={typingUsers}
        recordingUsers={recordingUsers}
        activityUsers={activityUsers}
        onRecording={discussions.handleRecording}
        onActivity={discussions.handleActivity}
        onTyping={discussions.handleTyping}
        loadingMessages={discussion.loading}
        messageError={discussion.error}
        hasMoreMessages={false}
        initialUnreadCount={0}
        canDeleteMessages={props.canDeleteMessages ?? false}
        onMenuClick={close}
        menuVariant="back"
        hideHeaderActions
        headerEndSlot={closeButton}
        onLoadMore={noMore}
        onRetryMessages={onRetryMessages}
        onSendMessage={onSendMessage}
        onReact={onReact}
        onUnreact={onUnreact}
        onEditMessage={onEditMessage}
        onDeleteMessage={onDeleteMessage}
        onRetryMessage={discussions.retryDiscussionComment}
        focus={props.focus ?? null}
        timelineTopSlot={source}
        composerPlaceholder={t('chatArea.discussionPlaceholder')}
        hideChannelStart
        emptyState={<span>{t('chatArea.discussionEmpty')}</span>}
      />
    </div>
  );
}
