// What the call views say about the call's health: severity, summary and recommendations, derived
// from the peer states, the microphone and the link statistics.

import { emptyLinkStats, type LinkStats } from './linkStats';

export type Severity = 'ok' | 'warn' | 'error';
export type MicState = 'ready' | 'listen-only' | 'missing';
export type Transport = 'turn' | 'stun-only' | 'unknown';

export interface PeerDiagnostics {
  userId: string;
  label: string;
  iceState: string;
  connectionState: string;
}

export interface VoiceDiagnostics {
  severity: Severity;
  summary: string;
  mode: 'sfu';
  transport: Transport;
  mic: MicState;
  peers: PeerDiagnostics[];
  recommendations: string[];
  link: LinkStats;
}

export interface PeerStates {
  ice?: string | undefined;
  connection?: string | undefined;
}

export interface DiagnosticsInput {
  hasGateway: boolean;
  joined: boolean;
  joining: boolean;
  hasMic: boolean;
  muted: boolean;
  micCaptured: boolean;
  transport: Transport;
  /** Peer id → recorded states. */
  peerStates: ReadonlyMap<string, PeerStates>;
  /** User id → display name, for peer labels. */
  names: ReadonlyMap<string, string>;
  /** Participants other than the member. */
  otherParticipants: number;
  link: LinkStats;
  t: (key: string) => string;
}

export const SERVER_PEER = 'server';

export function micState(hasMic: boolean, muted: boolean, micCaptured: boolean): MicState {
  if (!hasMic) return 'missing';
  if (muted && !micCaptured) return 'listen-only';
  return 'ready';
}

export function computeDiagnostics(d: DiagnosticsInput): VoiceDiagnostics {
  const peers: PeerDiagnostics[] = [];
  let failed = false;
  let disconnected = false;
  let checking = false;
  for (const [userId, states] of d.peerStates) {
    if (states.ice === undefined && states.connection === undefined) continue;
    const iceState = states.ice ?? 'new';
    const connectionState = states.connection ?? 'new';
    const label = userId === SERVER_PEER ? 'SFU server' : d.names.get(userId) || userId.slice(0, 8);
    peers.push({ userId, label, iceState, connectionState });
    if (iceState === 'failed' || connectionState === 'failed') failed = true;
    if (iceState === 'disconnected' || connectionState === 'disconnected') disconnected = true;
    if (iceState === 'checking' || connectionState === 'connecting') checking = true;
  }
  const mic = micState(d.hasMic, d.muted, d.micCaptured);
  const link = d.link;
  const others = d.otherParticipants > 0;
  const healthyInbound = others && (link.inbound.bitrateBps ?? 0) > 0 && link.quality === 'good';
  const unsteady = (disconnected || checking) && !healthyInbound;
  const silentPeers = d.joined && others && peers.length === 0;
  const badLink = link.quality === 'poor' || (link.inbound.lossPct ?? 0) >= 5 || (link.rttMs ?? 0) >= 300;

  const recommendations: string[] = [];
  if (!d.hasGateway) recommendations.push(d.t('voiceErr.lost'));
  if (mic !== 'ready') recommendations.push(d.t('voiceErr.micUnavailable'));
  if (failed) recommendations.push(d.t('voiceErr.connectFail'));
  if (unsteady) recommendations.push(d.t('voiceErr.unstable'));
  if (silentPeers) recommendations.push(d.t('voiceErr.noAudio'));
  if (badLink) recommendations.push(d.t('voiceErr.unstable'));

  const severity: Severity =
    failed || !d.hasGateway || silentPeers ? 'error' : unsteady || mic === 'missing' || badLink ? 'warn' : 'ok';
  let summary = d.t(severity === 'error' ? 'voiceDiag.problem' : severity === 'warn' ? 'voiceDiag.checking' : 'voiceDiag.ok');
  if (!d.joined && !d.joining) summary = d.t('voiceDiag.afterJoin');

  return { severity, summary, mode: 'sfu', transport: d.transport, mic, peers, recommendations, link };
}

/** The record outside any call. */
export function idleDiagnostics(t: (key: string) => string, hasGateway: boolean): VoiceDiagnostics {
  return computeDiagnostics({
    hasGateway,
    joined: false,
    joining: false,
    hasMic: true,
    muted: false,
    micCaptured: true,
    transport: 'unknown',
    peerStates: new Map(),
    names: new Map(),
    otherParticipants: 0,
    link: emptyLinkStats(),
    t,
  });
}
