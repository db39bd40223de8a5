// Every chat-socket event the shell understands, by type, bound to the feature that owns its
// rule. One table, so registration, disposal and the tests all see the same list; the shell's
// state holds every feature's part, which the binding below checks.

import { callEvents } from '../../calls/events';
import { channelEvents, onChannelMessage } from '../../chat/events';
import { conversationEvents } from '../../conversations/events';
import { discussionEvents } from '../../chat/discussion/events';
import { serverEvents } from '../../server/events';
import { peopleEvents } from '../../social/events';
import type { ShellState } from '../shell/state';
import type { EventContext, Outcome, ShellEventHandler } from './types';

/** The features' tables, each event type owned by exactly one of them. */
export const FEATURE_EVENT_TABLES: ReadonlyArray<Readonly<Record<string, ShellEventHandler>>> = [
  peopleEvents, serverEvents, callEvents, conversationEvents, channelEvents,
];

export const EVENT_HANDLERS: Readonly<Record<string, ShellEventHandler>> = Object.assign({}, ...FEATURE_EVENT_TABLES);

/** A new channel message, which the socket delivers apart from the typed events. */
export const onLiveMessage = (state: ShellState, raw: unknown, ctx: EventContext): Outcome => onChannelMessage(state, raw, ctx);

/**
 * The open discussion's binding: a second table on the same socket, since its types (edits,
 * deletions, reactions) are also the channel's, whose handlers run first.
 */
export const DiscussionEventBinding: Readonly<Record<string, ShellEventHandler>> = discussionEvents;
