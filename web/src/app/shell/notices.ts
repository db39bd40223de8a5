// When the shell's two notices show: the reconnect notice once the chat socket has been
// reconnecting for a while, and the voice-quality banner, which waits before it warns and lingers a
// moment after the call recovered, so a short wobble of the link never flashes across the window.

export type Severity = 'ok' | 'warn' | 'error';

/** How long the socket must be reconnecting before the notice shows. */
export const RECONNECT_NOTICE_HOLD_MS = 4000;
/** How long the socket may be anything but connected before the views say "connecting". */
export const CONNECTING_HOLD_MS = 500;

/**
 * The next change of the voice banner and when it is due: `show` after that many milliseconds of
 * the severity holding, or null when nothing is to change.
 */
export function voiceNoticeDelay(inCall: boolean, shown: boolean, severity: Severity): { show: boolean; afterMs: number } | null {
  if (!inCall) return shown ? { show: false, afterMs: 0 } : null;
  if (severity === 'ok') return shown ? { show: false, afterMs: 4000 } : null;
  if (shown) return null;
  return { show: true, afterMs: severity === 'error' ? 2500 : 8000 };
}

export interface NoticeContent {
  severity: 'reconnecting' | 'error' | 'warn';
  title: string;
  text: string;
}

export interface NoticeInputs {
  /** The socket has been reconnecting for the hold time. */
  reconnectHeld: boolean;
  /** The selected voice channel is the one the call is in. */
  selectedIsActive: boolean;
  joinError: string;
  bannerShown: boolean;
  /** The last diagnosis that was not "ok", kept while the banner shows. */
  kept: { severity: Severity; summary: string; recommendations: readonly string[] } | null;
  t: (key: string) => string;
}

/** What the notice at the top shows, if anything: the reconnect notice goes before the voice banner. */
export function noticeContent({ reconnectHeld, selectedIsActive, joinError, bannerShown, kept, t }: NoticeInputs): NoticeContent | null {
  if (reconnectHeld) return { severity: 'reconnecting', title: t('appLayout.reconnecting'), text: t('appLayout.reconnectingSub') };
  if (selectedIsActive && joinError) return { severity: 'error', title: t('appLayout.voiceLost'), text: joinError };
  if (!bannerShown || !kept) return null;
  const severity = kept.severity === 'error' ? 'error' : 'warn';
  return {
    severity,
    title: t(severity === 'error' ? 'appLayout.voiceLost' : 'appLayout.voiceUnstable'),
    text: kept.recommendations[0] ?? kept.summary,
  };
}
