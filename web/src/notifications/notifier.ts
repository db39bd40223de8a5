// Carries out the notification decision: plays the message cue, shows the notification through
// the dispatch, remembers what was shown for a few seconds, and answers what really happened, so
// an event whose notification reached nobody can fall back to its toast.

import type { NotificationRequest, NotifyOutcome } from '../core/events/types';
import type { NotificationOptions, NotificationShown } from '../core/activity';
import type { VoiceSettings } from '../calls/voice/types';
import { decideNotification, pruneRecent, pushHandled, type Attention, type Mutes } from './decision';

export interface NotifierDeps {
  settings: () => VoiceSettings;
  mutes: () => Mutes;
  attention: () => Attention;
  show: (title: string, options: NotificationOptions) => Promise<NotificationShown>;
  playCue: (settings: VoiceSettings) => void;
  toast: (text: string) => void;
  now?: () => number;
}

export interface Notifier {
  notify(request: NotificationRequest, fallbackToast?: string): Promise<NotifyOutcome>;
  /** The service worker's question: was this push's notification handled in the page? */
  pushHandled(payload: { type?: unknown; data?: unknown }, state: { connected: boolean }): boolean;
}

export function createNotifier(deps: NotifierDeps): Notifier {
  const now = deps.now ?? Date.now;
  let recent = new Map<string, number>();
  const fallBack = (text: string | undefined): NotifyOutcome => {
    if (!text) return 'suppressed';
    deps.toast(text);
    return 'toast';
  };
  return {
    async notify(request, fallbackToast) {
      const at = now();
      recent = pruneRecent(recent, at);
      const settings = deps.settings();
      const decision = decideNotification({ request, settings, mutes: deps.mutes(), attention: deps.attention(), recent, now: at });
      if (decision.cue) deps.playCue(settings);
      if (!decision.show) return decision.silence === 'switched-off' ? fallBack(fallbackToast) : 'suppressed';
      if (decision.key) recent.set(decision.key, at);
      const shown = await deps.show(request.title, {
        body: request.body, tag: request.tag, url: request.url, type: request.kind, data: request.data,
        requireInteraction: decision.requireInteraction, renotify: decision.renotify,
      });
      if (shown !== 'none') return 'shown';
      // Nothing was shown: a push for it must not be taken as handled.
      if (decision.key && recent.get(decision.key) === at) recent.delete(decision.key);
      return fallBack(fallbackToast);
    },
    pushHandled(payload, state) {
      const at = now();
      recent = pruneRecent(recent, at);
      const attention = deps.attention();
      return pushHandled(payload, { recent, now: at, active: attention.active, connected: state.connected, visibleChannelId: attention.visibleChannelId, visibleDmUserId: attention.visibleDmUserId });
    },
  };
}
