// The realtime connection: the gateway client, its discovery and tickets, and the catalogue of
// client messages and server events.

export { GatewayClient } from './GatewayClient';
export type { GatewayClientOptions, GatewayStatus, ReconnectMode, GatewaySendMethods } from './GatewayClient';
export { CONNECT_TIMEOUT_MS, type GatewayTransport } from './connection';
export { decodeFrame, normaliseEnvelope, type FrameAction } from './decoder';
export { MAX_PENDING_SENDS } from './session';
export { GatewayRecovery, GatewayJournal, MAX_SEEN_EVENT_IDS } from './recovery';
export { nextReconnectDelay, reconnectPolicyFor, REALTIME_RECONNECT, type ReconnectPolicy } from './backoff';
export { RealtimeCanaryCircuitBreaker, realtimeCanaryId, CANARY_STORAGE_KEY, CANARY_PROTOCOL_PREFIX } from './canary';
export {
  buildGatewaySocketUrl,
  DEFAULT_GATEWAY_DISCOVERY,
  fetchGatewayDiscovery,
  fetchGatewayTicket,
  fetchWhiteboardTicket,
  GATEWAY_PATHS,
  originFallbackEnabled,
  socketOriginCandidates,
  validateGatewayDiscovery,
} from './discovery';
export type { GatewayDiscovery, GatewayTransportEntry, SocketOriginSettings, WhiteboardTicket } from './discovery';
export {
  CHAT_EVENT_TYPES,
  CLIENT_MESSAGES,
  commandFor,
  isChatEventType,
  isGatewayEvent,
  isVoiceEventType,
  VOICE_EVENT_TYPES,
} from './catalogue';
export type {
  ChatEvents,
  ClientMessage,
  ClientMessageName,
  EnvelopeMeta,
  GatewayEvent,
  GatewayEventType,
  GatewayEvents,
  QualityReportSource,
  VoiceEvents,
} from './catalogue';
export { Op, ClientClose, readOp, type GatewayFrame, type OpCode } from './frames';
export type { GatewayEnvironment, GatewaySocket, SocketFactory, GatewayClock, GatewayRandom } from './environment';
export { chooseVoiceRecovery, type VoiceRecovery, type VoiceRecoveryInputs } from './voiceRecovery';
