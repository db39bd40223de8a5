// Everything the signed-in shell knows about the member's space, as one immutable value.
// Controllers and gateway events replace parts of it; views read it.

import type { DmConversation, FriendRequest } from '../../core/records/people';
import type { Message } from '../../core/records/message';
import type { LiveVotes } from '../../chat/content/PollCard';
import type { ActiveDiscussion } from '../../chat/discussion/discussionState';
import { channelsOf, NO_ACTIVITY, type ActivityList, type RecentActivity, type RoleTag, type Server, type ServerMember } from '../../core/records/server';
import type { StatusMap, User } from '../../core/records/user';
import type { IncomingCall, VoiceParticipantEntry } from '../../core/records/voice';

export { channelsOf, serverOfChannel } from '../../core/records/server';
export { withSet, without } from '../../core/immutable';
export type { IncomingCall, RecentActivity, VoiceParticipantEntry };

export interface NavState {
  selectedServerId: string | null;
  selectedChannelId: string | null;
  activeDmUserId: string | null;
  previewServer: Server | null;
  showFriends: boolean;
  showAudit: boolean;
  showChannelSidebar: boolean;
}

export type SocketStatus = 'connecting' | 'connected' | 'reconnecting';

export interface ShellState {
  servers: Server[];
  nav: NavState;
  channelMessages: Readonly<Record<string, Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
  dmMessages: Readonly<Record<string, Message[]>>;
  dmUnreads: Readonly<Record<string, number>>;
  conversations: DmConversation[];
  conversationsHasMore: boolean;
  conversationsCursor: string | null;
  typing: Readonly<Record<string, string[]>>;
  recording: Readonly<Record<string, string[]>>;
  activity: Readonly<Record<string, Readonly<Record<string, string>>>>;
  dmTyping: readonly string[];
  dmRecording: readonly string[];
  dmActivity: Readonly<Record<string, string>>;
  users: User[];
  friends: User[];
  friendRequestCount: number;
  pendingFriendRequest: FriendRequest | null;
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
  blockedIds: ReadonlySet<string>;
  blockedByIds: ReadonlySet<string>;
  voiceOccupancy: Readonly<Record<string, VoiceParticipantEntry[]>>;
  voiceInitialized: boolean;
  pollVotes: Readonly<Record<string, LiveVotes>>;
  incomingCall: IncomingCall | null;
  activeVoiceChannelId: string | null;
  serverStats: Readonly<Record<string, unknown>>;
  serverActivity: ActivityList;
  /** Members of each server whose panel was read. */
  serverMembers: Readonly<Record<string, ServerMember[]>>;
  /** Role tags of the selected server's members, by user id. */
  roleTags: ReadonlyMap<string, RoleTag>;
  /** The previewed server is being joined. */
  joiningPreview: boolean;
  loading: boolean;
  loadError: string;
  socketStatus: SocketStatus;
  /** A message the open channel or conversation is asked to show; `request` grows with each ask. */
  messageFocus: { messageId: string; request: number } | null;
  /** The comment thread of one channel message, while it is open. */
  discussion: ActiveDiscussion | null;
}

export const EMPTY_NAV: NavState = {
  selectedServerId: null,
  selectedChannelId: null,
  activeDmUserId: null,
  previewServer: null,
  showFriends: false,
  showAudit: false,
  showChannelSidebar: false,
};

export function initialShellState(currentUser: User): ShellState {
  return {
    servers: [],
    nav: EMPTY_NAV,
    channelMessages: {},
    channelUnreads: {},
    dmMessages: {},
    dmUnreads: {},
    conversations: [],
    conversationsHasMore: false,
    conversationsCursor: null,
    typing: {},
    recording: {},
    activity: {},
    dmTyping: [],
    dmRecording: [],
    dmActivity: {},
    users: [currentUser],
    friends: [],
    friendRequestCount: 0,
    pendingFriendRequest: null,
    onlineIds: new Set(),
    statuses: {},
    blockedIds: new Set(),
    blockedByIds: new Set(),
    voiceOccupancy: {},
    voiceInitialized: false,
    pollVotes: {},
    incomingCall: null,
    activeVoiceChannelId: null,
    serverStats: {},
    serverActivity: NO_ACTIVITY,
    serverMembers: {},
    roleTags: new Map(),
    joiningPreview: false,
    loading: true,
    loadError: '',
    socketStatus: 'connecting',
    messageFocus: null,
    discussion: null,
  };
}

/** The first text channel of a server, else its first channel. */
export function firstChannelId(server: Server): string | null {
  const channels = channelsOf(server);
  return (channels.find((c) => c.type === 'text') ?? channels[0])?.id ?? null;
}
