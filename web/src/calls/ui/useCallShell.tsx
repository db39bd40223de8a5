// The shell's side of the call views: which call the island shows, direct calls (starting,
// answering, declining and ending them, their tones, the call found running at start), the stream
// focus, the live anchors and the recordings dialog. The shell calls this once and places what it
// returns.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { isAppActive } from '../../core/activity';
import type { IncomingCall } from '../../core/records/voice';
import type { Channel, Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import type { GatewayClient } from '../../realtime/GatewayClient';
import { startIncomingRing, startOutgoingRing } from '../audio/sounds';
import type { VoiceEngineApi, VoiceParticipant, VoiceSettings } from '../voice/types';
import { fetchDmCallState } from '../voice/voiceCalls';
import { CallOverlays } from './CallOverlays';
import { callRestore, callTones, parseDirectCallState } from './directCalls';
import { IncomingCallPrompt } from './IncomingCallPrompt';
import type { FocusRequest } from './MediaStage';
import { displayName } from './people';
import { DirectCallStage } from './DirectCallStage';
import { VoiceChannelView } from './VoiceChannelView';
import type { IslandChatActivity, StreamAnchor } from './VoiceIsland';

interface ShellCallState {
  servers: readonly Server[];
  users: readonly User[];
  friends: readonly User[];
  voiceOccupancy: Readonly<Record<string, readonly { userId: string; username?: string }[]>>;
  activeVoiceChannelId: string | null;
  incomingCall: { callerId: string; callerUsername: string; channelId: string } | null;
}

type ChatMessages = Readonly<Record<string, readonly { id: string; authorId: string }[] | undefined>>;

/** The shell's store of channel messages, read here only for the newest message of the island's channel. */
export interface ChatMessageStore {
  get(): { channelMessages: ChatMessages };
  subscribe(listener: () => void): () => void;
}

/** My own typing and recording (the chat they happen in, renewed with each signal), as the channel messages keep them. */
export interface LocalChatSignals {
  localTyping(): { channelId: string; tick: number } | null;
  localRecording(): { channelId: string; tick: number } | null;
  subscribeLocalSignals(listener: () => void): () => void;
}

/** The island's view of a channel's chat: whether I type or record there, and its newest message. */
export function islandChatActivity(channelId: string, local: { typing: string | null; recording: string | null }, messages: ChatMessages | undefined): IslandChatActivity {
  const list = messages?.[channelId];
  const latest = list && list.length > 0 ? list[list.length - 1]! : null;
  return {
    typing: local.typing === channelId,
    recording: local.recording === channelId,
    latestMessageId: latest?.id ?? null,
    latestAuthorId: latest?.authorId ?? null,
  };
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
  settings: VoiceSettings;
  /** The chat socket once it is up: the call found running at start is looked for then. */
  chatSocket: unknown;
  joinVoiceChannel: (channelId: string) => void;
  leaveVoice: () => void;
  /** Makes a call the active one (or none). */
  setActiveCall: (channelId: string | null) => void;
  /** Opens a member's conversation and loads its history. */
  openDm: (userId: string) => void;
  setIncoming: (call: IncomingCall | null) => void;
  openChannel: (channelId: string) => void;
  toast: (text: string, kind: 'error' | 'info') => void;
  /** Opens a member's profile card beside what was pressed. */
  openProfile?: (userId: string, anchor?: Element | null) => void;
  /** Channel messages, for the island's notice of a new message. */
  chatStore?: ChatMessageStore;
  /** My own typing and recording, which the island's mascot follows. */
  localSignals?: LocalChatSignals;
}

const NO_STORE: ChatMessageStore = { get: () => ({ channelMessages: {} }), subscribe: () => () => undefined };
const NO_SIGNALS: LocalChatSignals = { localTyping: () => null, localRecording: () => null, subscribeLocalSignals: () => () => undefined };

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

/** Rings while asked to: the loop starts at once and stops when the condition ends or the settings change. */
function useRing(on: boolean, settings: VoiceSettings, start: (s: VoiceSettings) => () => void): void {
  useEffect(() => (on ? start(settings) : undefined), [on, settings, start]);
}

export function useCallShell(i: UseCallShellInput): {
  overlays: ReactNode;
  voiceView: (channel: Channel, chat: ReactNode, onMenu?: () => void) => ReactNode;
  /** A direct conversation's view, inside the call's stage while that call shows a camera or a screen. */
  directView: (userId: string, conversation: ReactNode) => ReactNode;
  focusStream: (userId: string) => void;
  startDirectCall: (userId: string) => void;
  endDirectCall: () => void;
} {
  const { t } = useTranslation();
  const { engine, currentUser: me, state } = i;
  const [focus, setFocus] = useState<FocusRequest | null>(null);
  const [anchors, setAnchors] = useState<StreamAnchor[]>([]);
  const [recordingsOpen, setRecordingsOpen] = useState(false);
  const shareSettingsRequest = 0;
  // The direct call this page started and the one it answered: only a call of ours that nobody
  // answered yet keeps the caller's tone going.
  const [outgoingId, setOutgoingId] = useState<string | null>(null);
  const [answeredId, setAnsweredId] = useState<string | null>(null);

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
  // Only the island's channel's list is read, so other channels' messages render nothing here.
  const chatStore = i.chatStore ?? NO_STORE;
  const shownId = shown?.channel.id ?? '';
  const shownMessages = useSyncExternalStore(chatStore.subscribe, () => chatStore.get().channelMessages[shownId]);
  const signals = i.localSignals ?? NO_SIGNALS;
  const typingIn = useSyncExternalStore(signals.subscribeLocalSignals, () => signals.localTyping()?.channelId ?? null);
  const recordingIn = useSyncExternalStore(signals.subscribeLocalSignals, () => signals.localRecording()?.channelId ?? null);
  const partnerId = directCallPartner(activeId, me.id);
  const partner = partnerId ? state.users.find((u) => u.id === partnerId) ?? state.friends.find((u) => u.id === partnerId) ?? null : null;

  const focusStream = useCallback((userId: string) => {
    setFocus((f) => ({ userId, tick: (f?.tick ?? 0) + 1 }));
    if (engine.channelId && !engine.channelId.startsWith('dm:')) i.openChannel(engine.channelId);
  }, [engine.channelId, i]);

  const joinDirect = (channelId: string) => {
    i.setActiveCall(channelId);
    void engine.join(channelId);
  };
  const startDirectCall = (userId: string) => {
    if (!i.chatSocket) {
      i.toast(t('voiceErr.joinFail'), 'error');
      return;
    }
    const id = directCallId(me.id, userId);
    setOutgoingId(id);
    setAnsweredId(null);
    joinDirect(id);
  };
  const endDirectCall = () => {
    setOutgoingId(null);
    setAnsweredId(null);
    i.leaveVoice();
  };
  const answer = (call: IncomingCall) => {
    setOutgoingId(null);
    setAnsweredId(call.channelId);
    i.setIncoming(null);
    i.openDm(call.callerId);
    joinDirect(call.channelId);
  };
  const decline = () => {
    const call = state.incomingCall;
    if (!call) return;
    setOutgoingId(null);
    setAnsweredId(null);
    i.voiceSocket?.dmCallDecline(call.channelId);
    i.setIncoming(null);
  };

  const tones = callTones({
    activeId, outgoingId, answeredId,
    partnerJoined: partnerId !== null && engine.participants.some((p) => p.userId === partnerId),
    incoming: state.incomingCall !== null,
  });
  useRing(tones.outgoing, i.settings, startOutgoingRing);
  useRing(tones.incoming, i.settings, startIncomingRing);

  // Once the chat socket is up, a direct call that still runs is joined again and one ringing is offered.
  const restore = useRef({ i, answer: joinDirect });
  restore.current = { i, answer: joinDirect };
  const restored = useRef(false);
  useEffect(() => {
    if (!i.chatSocket || restored.current) return;
    restored.current = true;
    void fetchDmCallState().then((json) => {
      const step = callRestore(parseDirectCallState(json), isAppActive());
      const { i: now, answer: join } = restore.current;
      if (step?.kind === 'join') {
        now.openDm(step.otherUserId);
        join(step.channelId);
      } else if (step?.kind === 'offer') now.setIncoming(step.call);
    }, () => undefined);
  }, [i.chatSocket]);

  const overlays = (
    <CallOverlays
      engine={engine}
      currentUser={me}
      users={state.users}
      channel={shown ? { id: shown.channel.id, name: shown.channel.name, canJoinVoice: shown.channel.canJoinVoice !== false, server: shown.server } : null}
      occupants={shown ? participantsOf(state.voiceOccupancy[shown.channel.id]) : []}
      chatActivity={shown ? islandChatActivity(shown.channel.id, { typing: typingIn, recording: recordingIn }, { [shown.channel.id]: shownMessages }) : undefined}
      directPartner={partner}
      directConversationVisible={partnerId !== null && i.visibleDmUserId === partnerId}
      incoming={state.incomingCall}
      callerConversationVisible={state.incomingCall !== null && i.visibleDmUserId === state.incomingCall.callerId}
      recordingsServer={shown?.server ?? null}
      recordingsOpen={recordingsOpen}
      onOpenRecordings={() => setRecordingsOpen(true)}
      onCloseRecordings={() => setRecordingsOpen(false)}
      onJoin={() => { if (shown) i.joinVoiceChannel(shown.channel.id); }}
      onLeave={partnerId ? endDirectCall : i.leaveVoice}
      onOpenChannel={activeServerChannel ? () => i.openChannel(activeServerChannel.channel.id) : undefined}
      onFocusStream={focusStream}
      onProfile={(userId) => i.openProfile?.(userId)}
      onAnswer={() => { if (state.incomingCall) answer(state.incomingCall); }}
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

  const directView = (userId: string, conversation: ReactNode) => {
    const callId = directCallId(me.id, userId);
    const offer = state.incomingCall?.channelId === callId && activeId !== callId ? state.incomingCall : null;
    const caller = offer ? state.users.find((u) => u.id === offer.callerId) ?? state.friends.find((u) => u.id === offer.callerId) : undefined;
    return (
      <DirectCallStage
        engine={engine}
        currentUser={me}
        users={state.users}
        callId={callId}
        focusRequest={focus}
        shareSettingsRequest={shareSettingsRequest}
        onFocusStream={focusStream}
        onLeave={endDirectCall}
        offer={offer ? (
          <IncomingCallPrompt
            variant="inline"
            callerId={offer.callerId}
            name={caller ? displayName(caller, offer.callerUsername) : offer.callerUsername || offer.callerId.slice(0, 8)}
            avatarUrl={caller?.avatarUrl}
            status={t('appLayout.incomingCall')}
            acceptLabel={t('dm.accept')}
            declineLabel={t('dm.decline')}
            onAnswer={() => answer(offer)}
            onDecline={decline}
          />
        ) : null}
      >
        {conversation}
      </DirectCallStage>
    );
  };

  return { overlays, voiceView, directView, focusStream, startDirectCall, endDirectCall };
}
