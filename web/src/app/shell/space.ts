// What the signed-in shell creates once and hands down: the store of the member's space and the
// controllers of channels' and conversations' messages that write into it. They live as long as
// the store, so the socket's resynchronisation and the open view talk to the same ones.

import { createChannelMessages, type ChannelMessages, type ChatCommands } from '../../chat/channelMessages';
import type { User } from '../../core/records/user';
import { createDmMessages, type DmCommands, type DmMessages } from '../../conversations/dmMessages';
import { createDiscussions, type Discussions } from '../../chat/discussion/discussions';
import { shellApi } from './shellCalls';
import { channelsOf, initialShellState, type ShellState } from './state';
import { createStore, type Store } from './store';
import { rereadUnreads } from './unreadSnapshots';

/** The latest values the controller decides on; read at each use, never kept. */
export interface SpaceInputs {
  socket: ChatCommands | null;
  currentUser: User;
  /** The channel whose messages are on screen, if any. */
  openChannelId: string | null;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
}

export interface ShellSpace {
  store: Store<ShellState>;
  channelMessages: ChannelMessages;
  dmMessages: DmMessages;
  discussions: Discussions;
}

export function createShellSpace(currentUser: User, inputs: () => SpaceInputs, options: Pick<Parameters<typeof createChannelMessages>[0], 'calls' | 'refreshUnreads'> = {}): ShellSpace {
  const store = createStore(initialShellState(currentUser));
  const channelMessages = createChannelMessages({
    refreshUnreads: () => void rereadUnreads(store, 'channelUnreads', () => shellApi.channelUnreads()),
    // A channel of the server being looked at without joining is read through its preview path.
    previewServerFor: (channelId) => {
      const { nav, servers } = store.get();
      const preview = nav.previewServer;
      return preview && !servers.some((s) => s.id === preview.id) && channelsOf(preview).some((c) => c.id === channelId) ? preview.id : null;
    },
    ...options,
    store,
    socket: () => inputs().socket,
    currentUser: () => inputs().currentUser,
    selectedChannelId: () => inputs().openChannelId,
    showToast: (text, type) => inputs().showToast(text, type),
    t: (key) => inputs().t(key),
  });
  const dmMessages = createDmMessages({
    store,
    // The chat socket also carries the conversations' commands; a socket without them sends none.
    socket: () => {
      const socket = inputs().socket;
      return socket && 'sendDMTyping' in socket ? (socket as unknown as DmCommands) : null;
    },
    currentUser: () => inputs().currentUser,
    showToast: (text, type) => inputs().showToast(text, type),
    t: (key) => inputs().t(key),
    markRead: (userId, messageId) => shellApi.markDmRead(messageId ? { userId, messageId } : { userId }),
    refreshUnreads: () => void rereadUnreads(store, 'dmUnreads', () => shellApi.dmUnreads()),
  });
  const discussions = createDiscussions({
    store,
    socket: () => inputs().socket,
    currentUser: () => inputs().currentUser,
    showToast: (text, type) => inputs().showToast(text, type),
    t: (key) => inputs().t(key),
  });
  return { store, channelMessages, dmMessages, discussions };
}
