// The controller of the open discussion: opening a message's thread (from the row or from a
// link), reading it again, sending comments shown at once and confirmed by the service, and the
// changes the live events and the answers make to the thread and the parent's count.

import { closeNotificationsByTag } from '../../core/activity';
import { applyReactionEvent, type Message } from '../../core/records/message';
import { insertMessageIfNew, replaceOptimisticMessage, updateMessage } from '../../core/records/messageOrder';
import type { User } from '../../core/records/user';
import type { ChatCommands, StateStore } from '../channelMessages';
import { storedAttachment, uploadProgress } from '../channelMessages';
import { sendFiles, type FileSender, type SendOptions } from '../sendFiles';
import { discussionCalls, type DiscussionCalls } from './discussionCalls';
import {
  canOpenDiscussion, isActiveDiscussion, openedDiscussion, withComment, withCommentCount, withDiscussionMessage, withThread,
  type ActiveDiscussion, type DiscussionPart,
} from './discussionState';

export interface DiscussionsDeps<S extends DiscussionPart> {
  store: StateStore<S>;
  socket: () => ChatCommands | null;
  currentUser: () => User;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  calls?: DiscussionCalls;
  files?: FileSender;
  newId?: () => string;
  now?: () => Date;
  closeNotifications?: (tag: string) => void;
}

export type Discussions = ReturnType<typeof createDiscussions>;

/** The quote a reply carries: the replied message's author and text, else its file's name. */
export function replySummary(replied: Message | undefined, replyToId: string, me: User): NonNullable<Message['replyTo']> {
  return {
    id: replyToId,
    authorUsername: replied?.authorUsername || me.username,
    content: replied?.content || replied?.attachmentName || '',
  };
}

export function createDiscussions<S extends DiscussionPart>(deps: DiscussionsDeps<S>) {
  const calls = deps.calls ?? discussionCalls;
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const now = deps.now ?? (() => new Date());
  const closeTagged = deps.closeNotifications ?? closeNotificationsByTag;
  let disposed = false;

  const active = (): ActiveDiscussion | null => deps.store.get().discussion ?? null;
  const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : deps.t(fallback));

  async function load(channelId: string, parentId: string, replace: boolean, quiet: boolean): Promise<void> {
    try {
      const thread = await calls.fetch({ channelId, parentId });
      if (disposed) return;
      deps.store.update((s) => withThread(s, channelId, parentId, thread, replace));
    } catch (error) {
      if (disposed || quiet) return;
      const text = errorText(error, 'apiErr.discussionFetch');
      deps.store.update((s) => (isActiveDiscussion(s.discussion, channelId, parentId) ? { ...s, discussion: { ...s.discussion, loading: false, error: text } } : s));
    }
  }

  function open(channelId: string, parentId: string, parent: Message | null): Promise<void> {
    deps.store.update((s) => openedDiscussion(s, channelId, parentId, parent));
    closeTagged(`discussion:${parentId}`);
    return load(channelId, parentId, true, false);
  }

  /** From a row: a channel message that is not itself a comment. */
  function openDiscussion(message: Message): Promise<void> {
    if (!canOpenDiscussion(message)) return Promise.resolve();
    return open(message.channelId!, message.id, message);
  }

  /** From a link or notification: the parent is whatever the channel's list holds, if anything. */
  function openDiscussionFromLink(channelId: string, parentId: string): Promise<void> {
    return open(channelId, parentId, null);
  }

  function closeDiscussion(): void {
    deps.store.update((s) => (s.discussion ? { ...s, discussion: null } : s));
  }

  /** Reads the open thread again, merged with what is held; errors leave it as it is. */
  function refreshActiveDiscussion(): Promise<void> {
    const open = active();
    return open ? load(open.channelId, open.parentId, false, true) : Promise.resolve();
  }

  const setComments = (channelId: string, parentId: string, change: (list: readonly Message[]) => readonly Message[]) =>
    deps.store.update((s) => {
      const open = s.discussion;
      if (!isActiveDiscussion(open, channelId, parentId)) return s;
      const messages = change(open.messages);
      return messages === open.messages ? s : { ...s, discussion: { ...open, messages: messages as Message[] } };
    });

  async function post(channelId: string, parentId: string, comment: Message, options: { parallel: boolean; quality?: string; onProgress?: SendOptions['onProgress'] }): Promise<void> {
    try {
      let content = comment.content;
      let attachment = storedAttachment(comment);
      const files = comment.localAttachmentFiles ?? (comment.localAttachmentFile ? [comment.localAttachmentFile] : []);
      if (files.length > 0) {
        const sent = await sendFiles(deps.files, channelId, files, {
          parallel: options.parallel,
          quality: options.quality ?? comment.localUploadQuality,
          onProgress: (percent, loaded, total) => {
            options.onProgress?.(percent, loaded, total);
            if (!disposed) setComments(channelId, parentId, (list) => updateMessage(list, comment.id, (m) => (m.status === 'sending' ? { ...m, ...uploadProgress(percent, loaded, total) } : m)));
          },
        });
        content = sent.content(comment.content);
        attachment = sent.first;
      }
      const answer = await calls.comment({ channelId, parentId, content, clientMessageId: comment.id, replyToId: comment.replyToId ?? null, attachment });
      if (disposed) return;
      const confirmed: Message = { ...answer.message, discussionParentId: parentId, channelId: answer.message.channelId ?? channelId };
      setComments(channelId, parentId, (list) => replaceOptimisticMessage(list, comment.id, confirmed));
      if (answer.commentCount !== null) updateDiscussionCommentCount(channelId, parentId, answer.commentCount);
    } catch {
      if (disposed) return;
      setComments(channelId, parentId, (list) => updateMessage(list, comment.id, (m) => (m.status === 'sent' ? m : { ...m, status: 'failed' })));
      deps.showToast(deps.t('appLayout.sendFail'), 'error');
    }
  }

  /** Shows the comment at once as `sending`; true when the send started. */
  function sendDiscussionComment(content: string, replyToId: string | null = null, send: SendOptions = {}): boolean {
    const open = active();
    if (!open) return false;
    const { channelId, parentId } = open;
    const user = deps.currentUser();
    const id = newId();
    const comment: Message = {
      id, clientMessageId: id, channelId, content, authorId: user.id, authorUsername: user.username,
      timestamp: now().toISOString(), reactions: [], status: 'sending', discussionParentId: parentId,
    };
    if (replyToId) {
      comment.replyToId = replyToId;
      const replied = open.messages.find((m) => m.id === replyToId) ?? (open.parent?.id === replyToId ? open.parent : undefined);
      comment.replyTo = replySummary(replied, replyToId, user);
    }
    const files = send.files ? (Array.isArray(send.files) ? [...send.files] : [send.files]) : [];
    if (files.length === 1) comment.localAttachmentFile = files[0]!;
    else if (files.length > 1) comment.localAttachmentFiles = files;
    const first = files[0];
    if (first) {
      comment.attachmentName = first.name;
      comment.attachmentType = first.type;
      comment.attachmentSize = first.size;
      Object.assign(comment, uploadProgress(0, 0, files.reduce((sum, f) => sum + f.size, 0)));
      if (send.quality) comment.localUploadQuality = send.quality;
    }
    setComments(channelId, parentId, (list) => insertMessageIfNew(list, comment));
    const how: Parameters<typeof post>[3] = { parallel: true };
    if (send.quality) how.quality = send.quality;
    if (send.onProgress) how.onProgress = send.onProgress;
    void post(channelId, parentId, comment, how);
    return true;
  }

  /** A failed comment goes again under the same id, its files one after another. */
  function retryDiscussionComment(id: string): void {
    const open = active();
    const comment = open?.messages.find((m) => m.id === id);
    if (!open || !comment || comment.status !== 'failed') return;
    setComments(open.channelId, open.parentId, (list) => updateMessage(list, id, (m) => ({ ...m, status: 'sending' })));
    void post(open.channelId, open.parentId, { ...comment, status: 'sending' }, { parallel: false });
  }

  function appendDiscussionComment(channelId: string, parentId: string, message: Message): void {
    deps.store.update((s) => withComment(s, channelId, parentId, message, deps.currentUser().id));
  }

  function updateDiscussionCommentCount(channelId: string, parentId: string, count: number): void {
    deps.store.update((s) => withCommentCount(s, channelId, parentId, count));
  }

  function updateDiscussionMessage(id: string, change: (m: Message) => Message): void {
    deps.store.update((s) => withDiscussionMessage(s, id, change));
  }

  /** One member's reaction added or taken back on the thread's copies of that message. */
  function applyDiscussionReaction(messageId: string, emoji: string, userId: string, action: 'added' | 'removed'): void {
    updateDiscussionMessage(messageId, (m) => applyReactionEvent(m, { emoji, userId, action }));
  }

  /** The thread's signals go to its channel: others there see who is writing a comment. */
  const signal = (send: (socket: ChatCommands, channelId: string) => void) => () => {
    const open = active();
    const socket = deps.socket();
    if (open && socket) send(socket, open.channelId);
  };

  return {
    openDiscussion,
    openDiscussionFromLink,
    closeDiscussion,
    refreshActiveDiscussion,
    sendDiscussionComment,
    retryDiscussionComment,
    appendDiscussionComment,
    updateDiscussionCommentCount,
    updateDiscussionMessage,
    applyDiscussionReaction,
    handleTyping: signal((socket, channelId) => socket.sendTyping(channelId)),
    handleRecording: signal((socket, channelId) => socket.sendRecording?.(channelId)),
    handleActivity: (kind: string) => signal((socket, channelId) => socket.sendActivity?.(channelId, kind))(),
    dispose(): void {
      disposed = true;
    },
  };
}
