// The shell's notices over time: the reconnect notice and the "connecting" indicator wait for the
// socket's state to hold, and the voice banner follows the call's diagnoses with its own delays.

import { useEffect, useRef, useState } from 'react';
import type { VoiceEngineApi } from '../../calls/voice/types';
import { CONNECTING_HOLD_MS, noticeContent, RECONNECT_NOTICE_HOLD_MS, voiceNoticeDelay, type NoticeContent, type NoticeInputs, type Severity } from './notices';
import type { SocketStatus } from './state';

/** True once `on` has held for `ms` without a break; false at once when it ends. */
export function useHeld(on: boolean, ms: number): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    if (!on) {
      setHeld(false);
      return;
    }
    const timer = setTimeout(() => setHeld(true), ms);
    return () => clearTimeout(timer);
  }, [on, ms]);
  return on && held;
}

function severityOf(value: unknown): Severity {
  return value === 'warn' || value === 'error' ? value : 'ok';
}

export interface ShellNoticeInputs {
  socketStatus: SocketStatus;
  voice: Pick<VoiceEngineApi, 'joined' | 'joining' | 'joinError' | 'diagnostics'>;
  activeVoiceChannelId: string | null;
  selectedChannelId: string | null;
  t: (key: string) => string;
}

export function useShellNotices({ socketStatus, voice, activeVoiceChannelId, selectedChannelId, t }: ShellNoticeInputs): { notice: NoticeContent | null; connecting: boolean } {
  const reconnectHeld = useHeld(socketStatus === 'reconnecting', RECONNECT_NOTICE_HOLD_MS);
  const connecting = useHeld(socketStatus !== 'connected', CONNECTING_HOLD_MS);

  const inCall = (voice.joined || voice.joining) && activeVoiceChannelId !== null;
  const severity = severityOf(voice.diagnostics.severity);
  const [bannerShown, setBannerShown] = useState(false);
  const kept = useRef<NoticeInputs['kept']>(null);
  if (severity !== 'ok') {
    const d = voice.diagnostics;
    kept.current = { severity, summary: typeof d.summary === 'string' ? d.summary : '', recommendations: Array.isArray(d.recommendations) ? d.recommendations : [] };
  }
  useEffect(() => {
    const step = voiceNoticeDelay(inCall, bannerShown, severity);
    if (!step) return;
    if (step.afterMs === 0) {
      setBannerShown(step.show);
      return;
    }
    const timer = setTimeout(() => setBannerShown(step.show), step.afterMs);
    return () => clearTimeout(timer);
  }, [inCall, bannerShown, severity]);

  const notice = noticeContent({
    reconnectHeld,
    selectedIsActive: activeVoiceChannelId !== null && activeVoiceChannelId === selectedChannelId,
    joinError: voice.joinError,
    bannerShown,
    kept: kept.current,
    t,
  });
  return { notice, connecting };
}
