// The event contract bound to the shell's whole state: what the registry runs after a handler.

import type { Effect as EffectOver, Envelope, EventContext, Outcome as OutcomeOver } from '../../core/events/types';
import type { ShellState } from '../shell/state';

export type { Envelope, EventContext, NotificationRequest, NotifyOutcome } from '../../core/events/types';

export type Effect = EffectOver<ShellState>;
export type Outcome = OutcomeOver<ShellState>;
export type ShellEventHandler = (state: ShellState, event: Envelope, ctx: EventContext) => Outcome;
