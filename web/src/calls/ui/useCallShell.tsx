// The shell's side of the call views: which call the island shows, the ringing direct call and its
// answer, the stream focus, the live anchors and the recordings dialog. The shell calls this once
// and places what it returns.

import { useCallback, useMemo, useState, type ReactNode } from 'react';
import type { Channel, Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import type { GatewayClient } from '../../realtime/GatewayClient';
import type { VoiceEngineApi, VoiceParticipant } from '../voice/types';
import { CallOverlays } from './CallOverlays';
import type { FocusRequest } from './MediaStage';
import { VoiceChannelView } from './VoiceChannelView';
import type { StreamAnchor } from './VoiceIsland';

interface ShellCallState {
  servers: readonly Server[];
  users: readonly User[];
  friends: readonly User[];
  voiceOccupancy: Readonly<Record<string, readonly { userId: string; username?: string }[]>>;
  activeVoiceChannelId: string | null;
  incomingCall: { callerId: string; callerUsername: string; channelId: string } | null;
}

export interface UseCallShellInput {
  engine: VoiceEngineApi;
  voiceSocket: GatewayClient | null;
  currentUser: User;
  state: ShellCallState;
  channelsOf: (server: Server) => readonly Channel[];
  selectedServer: Server | null;
  selectedChannel: Channel | null;
  visibleDmUserId: string | null;
  joinVoiceChannel: (channelId: string) => void;
  leaveVoice: () => void;
  /** Makes a direct call the active one and opens the caller's conversation. */
  answerCall: (call: { callerId: string; channelId: string }) => void;
  clearIncoming: () => void;
  openChannel: (channelId: string) => void;
}

/** The other member of a direct call's channel id ("dm:" and the two ids, sorted, joined by "|"). */
export function directCallPartner(channelId: string | null, myId: string): string | null {
  if (!channelId?.startsWith('dm:')) return null;
  const ids = channelId.slice(3).split('|');
  if (ids.length !== 2 || !ids.includes(myId)) return null;
  const other = ids[0] === myId ? ids[1]! : ids[0]!;
  return other && other !== myId ? other : null;
}

export function directCallId(a: string, b: string): string {
  return `dm:${[a, b].sort().join('|')}`;
}

function participantsOf(entries: readonly { userId: string; username?: string }[] | undefined): VoiceParticipant[] {
  return (entries ?? []).map((e) => ({ userId: e.userId, username: typeof e.username === 'string' ? e.username : '' }));
}

export function useCallShell(i: UseCallShellInput): {
  overlays: ReactNode;
  voiceView: (channel: Channel, chat: ReactNode, onMenu?: () => void) => ReactNode;
  focusStream: (userId: string) => void;
} {
  const { engine, currentUser: me, state } = i;
  const [focus, setFocus] = useState<FocusRequest | null>(null);
  const [anchors, setAnchors] = useState<StreamAnchor[]>([]);
  const [recordingsOpen, setRecordingsOpen] = useState(false);
  const shareSettingsRequest = 0;

  const activeId = engine.channelId ?? state.activeVoiceChannelId;
  const activeServerChannel = useMemo(() => {
    if (!activeId || activeId.startsWith('dm:')) return null;
    for (const server of state.servers) {
      const channel = i.channelsOf(server).find((c) => c.id === activeId);
      if (channel) return { server, channel };
    }
    return null;
  }, [activeId, state.servers, i]);

  const shown = activeServerChannel ?? (i.selectedServer && i.selectedChannel?.type === 'voice' ? { server: i.selectedServer, channel: i.selectedChannel } : null);
  const partnerId = directCallPartner(activeId, me.id);
  const partner = partnerId ? state.users.find((u) => u.id === partnerId) ?? state.friends.find((u) => u.id === partnerId) ?? null : null;

  const focusStream = useCallback((userId: string) => {
    setFocus((f) => ({ userId, tick: (f?.tick ?? 0) + 1 }));
    if (engine.channelId && !engine.channelId.startsWith('dm:')) i.openChannel(engine.channelId);
  }, [engine.channelId, i]);

  const decline = () => {
    const call = state.incomingCall;
    if (!call) return;
    i.voiceSocket?.dmCallDecline(call.channelId);
    i.clearIncoming();
  };

  const overlays = (
    <CallOverlays
      engine={engine}
      currentUser={me}
      users={state.users}
      channel={shown ? { id: shown.channel.id, name: shown.channel.name, canJoinVoice: shown.channel.canJoinVoice !== false, server: shown.server } : null}
      occupants={shown ? participantsOf(state.voiceOccupancy[shown.channel.id]) : []}
      directPartner={partner}
      incoming={state.incomingCall}
      callerConversationVisible={state.incomingCall !== null && i.visibleDmUserId === state.incomingCall.callerId}
      recordingsServer={shown?.server ?? null}
      recordingsOpen={recordingsOpen}
      onOpenRecordings={() => setRecordingsOpen(true)}
      onCloseRecordings={() => setRecordingsOpen(false)}
      onJoin={() => { if (shown) i.joinVoiceChannel(shown.channel.id); }}
      onLeave={i.leaveVoice}
      onOpenChannel={activeServerChannel ? () => i.openChannel(activeServerChannel.channel.id) : undefined}
      onFocusStream={focusStream}
      onProfile={() => undefined}
      onAnswer={() => { if (state.incomingCall) i.answerCall(state.incomingCall); }}
      onDecline={decline}
      onStreamAnchors={setAnchors}
    />
  );

  const voiceView = (channel: Channel, chat: ReactNode, onMenu?: () => void) => (
    <VoiceChannelView
      channel={{ id: channel.id, name: channel.name, canJoinVoice: channel.canJoinVoice !== false }}
      currentUser={me}
      users={state.users}
      engine={engine}
      occupants={participantsOf(state.voiceOccupancy[channel.id])}
      chat={chat}
      focusRequest={focus}
      shareSettingsRequest={shareSettingsRequest}
      anchors={anchors}
      onJoin={() => i.joinVoiceChannel(channel.id)}
      onLeave={i.leaveVoice}
      onFocusStream={focusStream}
      onMenu={onMenu}
    />
  );

  return { overlays, voiceView, focusStream };
}
