export { GatewayHub, GatewayCommandError, DEFAULT_SETTINGS } from './hub';
export type { CommandContext, CommandHandler, FrameLogEntry, GatewaySession, GatewaySettings, PublishOptions } from './hub';
export { gatewayRoutes } from './routes';
export { signalCommands } from './commands';
export { GatewayControl } from './control';
