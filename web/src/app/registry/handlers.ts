// Every chat-socket event the shell understands, by type. One table, so registration, disposal
// and the tests all see the same list.

import { channelEvents, onChannelMessage } from './channelEvents';
import { dmEvents } from './dmEvents';
import { peopleEvents } from './peopleEvents';
import { serverEvents } from './serverEvents';
import type { EventHandler } from './types';

export const EVENT_HANDLERS: Readonly<Record<string, EventHandler>> = {
  ...peopleEvents,
  ...serverEvents,
  ...dmEvents,
  ...channelEvents,
};

export { onChannelMessage };
