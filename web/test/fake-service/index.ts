export { startFakeService, DESKTOP_ORIGIN } from './service';
export type { FakeService, FakeServiceOptions, LogEntry } from './service';
export type { FaultRule } from './faults';
export type { Seed, SeedServer, SeedUser } from './store';
export { MAIL_CODE } from './store';
export { FakeControl } from './control';
export { GatewayHub, GatewayControl, GatewayCommandError } from './gateway';
export type { CommandHandler, FrameLogEntry, GatewaySettings, PublishOptions } from './gateway';
