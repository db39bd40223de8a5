// The open direct conversation in the signed-in shell: its history loaded through the controller
// the shell created, its list read from the shell's store, read marks while the member looks at
// it, the gateway told which conversation has the focus, and the conversation view.

import { useCallback, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { closeNotificationsByTag, subscribeAppActive } from '../core/activity';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import type { UploadQuality } from '../chat/composer/compress';
import { useFocusBeyondPage } from '../chat/timeline/useFocusBeyondPage';
import { DmChatView } from './DmChatView';
import type { DmMessages, DmState } from './dmMessages';

export interface DirectConversationProps<S extends DmState> {
  store: { get(): S; subscribe(listener: () => void): () => void };
  controller: DmMessages;
  /** Tells the gateway which conversation the member is looking at (null: none). */
  setFocusedDm: (userId: string | null) => void;
  userId: string;
  user: User | null;
  presence: { status: string; customStatus?: string };
  currentUser: User;
  isFriend: boolean;
  blockedByMe: boolean;
  blockedByThem: boolean;
  typing: boolean;
  /** The other member records a voice message / sends something (its kind). */
  recording?: boolean;
  activity?: string | undefined;
  focus: { messageId: string; request: number } | null;
  callActive: boolean;
  callStage?: ReactNode;
  onBack?: () => void;
  onStartCall: () => void;
  onBlock: () => void;
  onUnblock: () => void;
  onAddFriend: () => void;
  /** Opens the sticker import (the picker's action when there is nothing to pick). */
  onOpenStickerImport?: () => void;
}

const NO_MESSAGES: Message[] = [];

export function DirectConversation<S extends DmState>(props: DirectConversationProps<S>) {
  const { store, controller, userId, setFocusedDm } = props;
  const messages = useSyncExternalStore(store.subscribe, () => store.get().dmMessages[userId] ?? NO_MESSAGES);
  const history = useSyncExternalStore(controller.subscribeHistory, () => controller.history(userId));

  // Opening reads the newest page again and the conversation is read while the member looks at
  // it; each return of the application to the front with it on screen reads it once more.
  const shownUser = useRef(props.user);
  shownUser.current = props.user;
  useEffect(() => {
    let live = true;
    controller.ensureConversationRow(userId, shownUser.current);
    closeNotificationsByTag(`dm:${userId}`);
    void controller.loadDMHistory(userId, true);
    // Told at once with the state of the moment, then at every change.
    const stop = subscribeAppActive((active) => {
      if (!live) return;
      setFocusedDm(active ? userId : null);
      if (active) {
        void controller.persistDmRead(userId);
        closeNotificationsByTag(`dm:${userId}`);
      }
    });
    return () => {
      live = false;
      stop();
      setFocusedDm(null);
    };
  }, [controller, userId, setFocusedDm]);

  const onSend = useCallback((content: string, files: File | File[] | undefined, replyToId: string | null, quality: UploadQuality) =>
    controller.handleSendDM(userId, content, files, replyToId, quality), [controller, userId]);
  const onLoadMore = useCallback(() => controller.handleLoadMoreDM(userId), [controller, userId]);
  // A message asked for that lies before the loaded pages is brought in first.
  const focus = useFocusBeyondPage(props.focus, messages, () => {
    const entry = controller.history(userId);
    return { loading: entry.loading, loaded: controller.isDmHistoryLoaded(userId), hasMore: entry.hasMore };
  }, onLoadMore, history);

  return (
    <DmChatView
      userId={userId}
      user={props.user}
      presence={props.presence}
      messages={messages}
      currentUser={props.currentUser}
      isFriend={props.isFriend}
      blockedByMe={props.blockedByMe}
      blockedByThem={props.blockedByThem}
      typing={props.typing}
      recording={props.recording ?? false}
      activity={props.activity}
      historyLoaded={controller.isDmHistoryLoaded(userId) && !history.loading}
      loadingMessages={history.loading}
      hasMoreMessages={history.hasMore}
      focus={focus}
      callActive={props.callActive}
      callStage={props.callStage}
      {...(props.onBack ? { onBack: props.onBack, narrow: true } : {})}
      onStartCall={props.onStartCall}
      onLoadMore={onLoadMore}
      onSend={onSend}
      onRetry={(id) => controller.handleRetryDM(userId, id)}
      onEdit={(id, content, expected) => controller.handleEditDMMessage(userId, id, content, expected)}
      onDelete={(id) => void controller.handleDeleteDMMessage(userId, id)}
      onClear={(scope) => void controller.handleClearDMConversation(userId, scope)}
      onToggleReaction={(id, emoji, mine) => controller.handleToggleDMReaction(userId, id, emoji, mine)}
      onTogglePin={(id, pinned) => controller.handleToggleDMPin(userId, id, pinned)}
      onTyping={() => controller.handleDMTyping(userId)}
      onRecording={() => controller.handleDMRecording(userId)}
      onActivity={(kind) => controller.handleDMActivity(userId, kind)}
      onListened={(messageId) => controller.markVoiceListened(userId, messageId)}
      onSearch={(query, signal) => controller.searchDm(userId, query, signal)}
      onLoadMoreMedia={(before) => controller.loadMoreDmMediaMessages(userId, before)}
      onBlock={props.onBlock}
      onUnblock={props.onUnblock}
      onAddFriend={props.onAddFriend}
      onSendSticker={(attachment, replyToId) => controller.handleSendDMSticker(userId, attachment, replyToId)}
      {...(props.onOpenStickerImport ? { onOpenStickerImport: props.onOpenStickerImport } : {})}
    />
  );
}
