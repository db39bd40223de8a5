// The one object the shell hands to the phone's view: every value it shows and every operation
// its controls call. The view keeps no navigation of its own.

import type { ReactNode } from 'react';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import type { SettingsTab } from '../../settings/rules';
import type { MobileScreen } from '../navigation/mobileHistory';
import type { MobileChannelRow } from './mobileRows';
import type { MobileTab } from './mobileActions';
import type { MobileVoiceRoom } from './MobileVoiceScreen';

export type MobileSheet = 'none' | 'home' | 'server';

export interface MobileModel {
  screen: MobileScreen;
  currentUser: User;
  loading: boolean;
  loadError: string;
  onRetry(): void;
  /** The welcome screen when it is due. */
  welcome: ReactNode | null;
  /** The chat socket is connecting or reconnecting, held long enough to say so. */
  connection: 'connecting' | 'reconnecting' | null;
  onOpenAdmin?: (() => void) | undefined;

  query: string;
  setQuery(text: string): void;
  collapsed: boolean;
  setCollapsed(collapsed: boolean): void;
  /** The home chats list (built over `mobileHomeChatRows`). */
  homeList: ReactNode;
  /** The search sections that replace the list while text is typed. */
  searchSections: ReactNode | null;
  /** The people-and-servers search. */
  peopleSearch: ReactNode;
  friendRequestCount: number;
  onOpenRequests(): void;

  mobileServerRows: readonly Server[];
  mobileUnreadServers: Readonly<Record<string, number>>;
  mutedServerIds: ReadonlySet<string>;
  mutedChannelIds: ReadonlySet<string>;
  onSelectServer(serverId: string): void;
  /** The selected server (or its preview) on the server screen. */
  server: Server | null;
  mobileTextChannelRows: readonly MobileChannelRow[];
  mobileVoiceChannelRows: readonly MobileChannelRow[];
  onSelectChannel(channelId: string): void;
  onToggleChannelMute(channelId: string): void;
  onToggleServerMute(serverId: string): void;
  onOpenServerSettings?: (() => void) | undefined;

  sheet: MobileSheet;
  setSheet(sheet: MobileSheet): void;
  onCreateServer(): void;
  onJoinServer(): void;

  /** The open channel's chat, the conversation and the voice room, built by the shell. */
  channelView: ReactNode | null;
  dmView: ReactNode | null;
  voiceRoom: MobileVoiceRoom | null;

  logoutConfirm: boolean;
  setLogoutConfirm(open: boolean): void;
  onLogout(): void;
  /** The member's record changed (a new avatar, a saved profile). */
  onUserUpdate(user: User): void;
  onOpenSettings(tab: SettingsTab): void;
  onOpenFriends(): void;
  /** The call the member is in, for the profile's way back to it. */
  call: { channelName: string; onOpen(): void } | null;

  openMobileTab(tab: MobileTab): void;
  handleMobileChatBack(): void;
}
