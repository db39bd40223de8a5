// Every command the gateway answers, registered once per service.

import type { GatewayHub } from '../gateway/hub';
import { callCommands } from './calls';
import { directMessageCommands } from './directMessages';
import { messageCommands } from './messages';
import { presenceCommands } from './presence';
import { signalCommands } from './signals';
import { videoCommands } from './video';
import { voiceCommands } from './voice';

export function registerCommands(gateway: GatewayHub): void {
  signalCommands(gateway);
  messageCommands(gateway);
  directMessageCommands(gateway);
  voiceCommands(gateway);
  callCommands(gateway);
  videoCommands(gateway);
  presenceCommands(gateway);
}

export { signalCommands };
