// When the card that offers push notifications appears, and what an answer of the browser makes
// of it: the status it shows and the permission doctor's reason.

export type PushPromptStatus = 'denied' | 'quiet' | 'disabled' | 'unsupported' | 'error';

export interface PromptPlace {
  desktop: boolean;
  notificationInterface: boolean;
  pushSupported: boolean;
  pushNeedsInstall: boolean;
  standalone: boolean;
  android: boolean;
}

/** Browsers only, where push works without installing, in an installed web app or on Android. */
export function pushPromptOffered(p: PromptPlace): boolean {
  return !p.desktop && p.notificationInterface && p.pushSupported && !p.pushNeedsInstall && (p.standalone || p.android);
}

/** Whether it shows at all this session, and with which status it opens. */
export function pushPromptStart(permission: NotificationPermission | 'unsupported', dismissedThisSession: boolean): { show: boolean; status?: PushPromptStatus } {
  if (dismissedThisSession || permission === 'granted') return { show: false };
  return permission === 'denied' ? { show: true, status: 'denied' } : { show: true };
}

/** What an answer of `enablePush` does: close the card (granted) or show a status and open the doctor. */
export function pushPromptAnswer(answer: string): { granted: true } | { granted: false; status: PushPromptStatus; doctorReason: 'blocked' | 'quiet' | 'disabled' | 'unsupported' | 'error' } {
  if (answer === 'granted') return { granted: true };
  if (answer === 'default') return { granted: false, status: 'quiet', doctorReason: 'quiet' };
  if (answer === 'denied') return { granted: false, status: 'denied', doctorReason: 'blocked' };
  if (answer === 'unsupported' || answer === 'disabled') return { granted: false, status: answer, doctorReason: answer };
  return { granted: false, status: 'error', doctorReason: 'error' };
}

export const PUSH_PROMPT_DELAY_MS = 3200;
export const PUSH_PROMPT_LEAVE_MS = 220;
export const PUSH_PROMPT_SESSION_KEY = 'quorvale:push-prompt-session-dismissed';
/** The older, lasting "dismissed" flag; removed whenever the prompt looks at its state. */
export const PUSH_PROMPT_OLD_KEY = 'quorvale:push-prompt-dismissed';
