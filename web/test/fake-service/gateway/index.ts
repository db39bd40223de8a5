export { GatewayHub, GatewayCommandError, DEFAULT_SETTINGS } from './hub';
export type {
  CommandContext, CommandHandler, ConnectionInfo, ConnectionTarget, FrameLogEntry, GatewaySession, GatewaySettings, PublishOptions,
} from './hub';
